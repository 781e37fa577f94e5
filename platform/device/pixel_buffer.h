// Pixel buffers of camera frames: reference-counted (held by shared_ptr and
// valid while retained), planar or packed, with the base addresses readable
// only between lockBaseAddress and unlockBaseAddress. The producer fills the
// planes through writablePlane() before it shares the buffer; after that the
// pixels are read-only and any thread may lock and read them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::device {

// Four-character pixel format codes, first character in the high byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
// Bi-planar 4:2:0, video range (NV12: a luma plane, then interleaved Cb Cr at
// half resolution in both directions).
inline constexpr std::uint32_t kPixelFormat420YpCbCr8BiPlanarVideoRange = fourCharCode("420v");
// Packed 32-bit B, G, R, A.
inline constexpr std::uint32_t kPixelFormat32BGRA = fourCharCode("BGRA");

using PixelBufferLockFlags = unsigned;
inline constexpr PixelBufferLockFlags kPixelBufferLockReadOnly = 1;

class PixelBuffer {
 public:
  // A '420v' buffer; odd sizes round the chroma plane up. Null for sizes
  // outside 1..16384.
  static std::shared_ptr<PixelBuffer> createNV12(int width, int height);
  // A one-plane buffer of `bytesPerPixel` bytes a pixel in `format`.
  static std::shared_ptr<PixelBuffer> createPacked(std::uint32_t format, int width, int height,
                                                   int bytesPerPixel);

  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  std::uint32_t pixelFormatType() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isPlanar() const { return planes_.size() > 1; }
  std::size_t planeCount() const { return isPlanar() ? planes_.size() : 0; }
  int widthOfPlane(std::size_t plane) const;
  int heightOfPlane(std::size_t plane) const;
  std::size_t bytesPerRowOfPlane(std::size_t plane) const;

  // Locks are counted; true on success. Reading the addresses needs a lock.
  bool lockBaseAddress(PixelBufferLockFlags flags);
  // False when the buffer was not locked.
  bool unlockBaseAddress(PixelBufferLockFlags flags);
  bool isLocked() const { return locks_.load(std::memory_order_acquire) > 0; }
  // Null while unlocked or for a plane that does not exist.
  const std::uint8_t* baseAddressOfPlane(std::size_t plane) const;

  // The producer's view of a plane (no lock), before sharing the buffer.
  std::uint8_t* writablePlane(std::size_t plane);

 private:
  struct Plane {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> bytes;
  };
  PixelBuffer(std::uint32_t format, int width, int height, std::vector<Plane> planes);

  std::uint32_t format_;
  int width_;
  int height_;
  std::vector<Plane> planes_;
  std::atomic<int> locks_{0};
};

}  // namespace platform::device
