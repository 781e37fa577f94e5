/*
 * Builds the plane storage of pixel buffers and guards reads of their base addresses with an
 * atomic lock count. Both factories check the size, allocate planes that are already filled, and
 * hand the buffer to a shared_ptr through the private constructor. The plane accessors return 0 or
 * null for an index past the planes, and writablePlane skips the lock for the producer.
 */
#include "platform/device/pixel_buffer.h"

namespace platform::device {

namespace {
constexpr int kMaxSide = 16384;
}

PixelBuffer::PixelBuffer(std::uint32_t format, int width, int height, std::vector<Plane> planes)
    : format_(format), width_(width), height_(height), planes_(std::move(planes)) {}

std::shared_ptr<PixelBuffer> PixelBuffer::createNV12(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  // The stride is twice the rounded-up chroma width: width 5 gives chroma width 3 and stride 6, so
  // each luma row has one byte of padding.
  const std::size_t stride = std::size_t(chromaWidth) * 2;  // both planes: even row length
  std::vector<Plane> planes(2);
  // Luma 16 with chroma 128 is video-range black.
  planes[0] = {width, height, stride, std::vector<std::uint8_t>(stride * std::size_t(height), 16)};
  planes[1] = {chromaWidth, chromaHeight, stride,
               std::vector<std::uint8_t>(stride * std::size_t(chromaHeight), 128)};
  return std::shared_ptr<PixelBuffer>(
      new PixelBuffer(kPixelFormat420YpCbCr8BiPlanarVideoRange, width, height, std::move(planes)));
}

std::shared_ptr<PixelBuffer> PixelBuffer::createPacked(std::uint32_t format, int width, int height,
                                                       int bytesPerPixel) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || bytesPerPixel < 1 ||
      bytesPerPixel > 16) {
    return nullptr;
  }
  // For example, width 1920 at 4 bytes a pixel gives a stride of 7680.
  const std::size_t stride = std::size_t(width) * std::size_t(bytesPerPixel);
  std::vector<Plane> planes(1);
  planes[0] = {width, height, stride, std::vector<std::uint8_t>(stride * std::size_t(height), 0)};
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(format, width, height, std::move(planes)));
}

int PixelBuffer::widthOfPlane(std::size_t plane) const {
  return plane < planes_.size() ? planes_[plane].width : 0;
}

int PixelBuffer::heightOfPlane(std::size_t plane) const {
  return plane < planes_.size() ? planes_[plane].height : 0;
}

std::size_t PixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
  return plane < planes_.size() ? planes_[plane].bytesPerRow : 0;
}

bool PixelBuffer::lockBaseAddress(PixelBufferLockFlags) {
  // Always succeeds, and the flags are ignored.
  locks_.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool PixelBuffer::unlockBaseAddress(PixelBufferLockFlags) {
  int current = locks_.load(std::memory_order_acquire);
  // Decrements only while the count is above 0, so it never goes negative. On failure
  // compare_exchange_weak reloads `current`, and the loop returns false once another thread has
  // brought the count to 0.
  while (current > 0) {
    if (locks_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

const std::uint8_t* PixelBuffer::baseAddressOfPlane(std::size_t plane) const {
  // The lock is checked only at the time of the call.
  if (!isLocked() || plane >= planes_.size()) return nullptr;
  return planes_[plane].bytes.data();
}

std::uint8_t* PixelBuffer::writablePlane(std::size_t plane) {
  return plane < planes_.size() ? planes_[plane].bytes.data() : nullptr;
}

}  // namespace platform::device
