/*
 * Turns a scanned camera frame into an RGB picture away from the capture path.
 * frameImageWithOrientation queues convertCVtoRGB once, on a process-wide queue that runs one
 * operation at a time. It returns a BCFrameImage whose producer calls rgbImage, which waits for
 * that operation and expands the RGB bytes to RGBA. mutex_ guards the buffer, the RGB bytes, the
 * pending operation and the pixel size. The conversion itself runs unlocked, taking the lock only
 * to read the buffer and to publish its result.
 */
#include "reader/bc_cv_image.h"

#include <new>
#include <vector>

#include "platform/device/pixel_buffer_conversions.h"
#include "platform/threads/operation_queue.h"

namespace courier::reader {

namespace g = platform::graphics;
namespace device = platform::device;

namespace {

std::shared_ptr<platform::threads::OperationQueue> conversionQueue() {
  // Built once on first use; limiting the queue to one operation keeps conversions from running in
  // parallel.
  static const auto queue = [] {
    auto q = platform::threads::OperationQueue::create("BCCVImage conversion");
    q->setMaxConcurrentOperationCount(1);
    return q;
  }();
  return queue;
}

}  // namespace

std::shared_ptr<BCCVImage> BCCVImage::create() {
  zbar_image_t* image = zbar_image_create();
  if (image == nullptr) return nullptr;
  auto wrapper = std::make_shared<BCCVImage>(image);
  // Drops the reference from creation, leaving the constructor's reference as the only one.
  zbar_image_ref(image, -1);
  wrapper->setFormat(fourcc("CV2P"));
  return wrapper;
}

BCCVImage::BCCVImage(zbar_image_t* image) : BCImage(image) {}

BCCVImage::~BCCVImage() {
  // A conversion holds the image alive, so none runs now.
  setData(nullptr, 0);
  setPixelBuffer(nullptr);
}

void BCCVImage::setPixelBuffer(std::shared_ptr<device::PixelBuffer> buffer) {
  std::lock_guard lock(mutex_);
  if (buffer) {
    // A null buffer keeps the last size, which rgbImage still needs after the conversion has
    // released the buffer.
    pixelWidth_ = buffer->width();
    pixelHeight_ = buffer->height();
  }
  pixelBuffer_ = std::move(buffer);
}

std::shared_ptr<device::PixelBuffer> BCCVImage::pixelBuffer() const {
  std::lock_guard lock(mutex_);
  return pixelBuffer_;
}

const std::uint8_t* BCCVImage::rgbBuffer() const {
  std::lock_guard lock(mutex_);
  return rgbBuffer_.get();
}

int BCCVImage::pixelWidth() const {
  std::lock_guard lock(mutex_);
  return pixelWidth_;
}

int BCCVImage::pixelHeight() const {
  std::lock_guard lock(mutex_);
  return pixelHeight_;
}

void BCCVImage::startConversion() {
  std::shared_ptr<platform::threads::Operation> operation;
  {
    std::lock_guard lock(mutex_);
    // After a failed conversion, both are null, so a new call queues one that finds no buffer and
    // leaves the RGB null.
    if (conversion_ || rgbBuffer_) return;
    // The operation keeps the image alive until it has run.
    operation = platform::threads::Operation::block([self = shared_from_this()] { self->convertCVtoRGB(); });
    conversion_ = operation;
  }
  // Queued outside the lock, because the operation may start at once and takes mutex_.
  conversionQueue()->addOperation(operation);
}

void BCCVImage::waitUntilConverted() const {
  std::shared_ptr<platform::threads::Operation> pending;
  {
    std::lock_guard lock(mutex_);
    // Waited on unlocked, since the conversion takes mutex_ to finish and would otherwise never
    // complete.
    pending = conversion_;
  }
  if (pending) pending->waitUntilFinished();
}

void BCCVImage::convertCVtoRGB() {
  std::shared_ptr<device::PixelBuffer> buffer;
  {
    std::lock_guard lock(mutex_);
    // Copied so the conversion can run unlocked; the copy keeps the buffer alive even if
    // setPixelBuffer replaces it.
    buffer = pixelBuffer_;
  }
  const bool usable = format() == fourcc("CV2P") && buffer &&
                      buffer->pixelFormatType() == device::kPixelFormat420YpCbCr8BiPlanarVideoRange;
  if (usable && buffer->lockBaseAddress(device::kPixelBufferLockReadOnly)) {
    const int w = buffer->width();
    const int h = buffer->height();
    const std::size_t yr = buffer->bytesPerRowOfPlane(0);
    const std::size_t cr = buffer->bytesPerRowOfPlane(1);
    const std::uint8_t* luma = buffer->baseAddressOfPlane(0);
    const std::uint8_t* chroma = buffer->baseAddressOfPlane(1);
    // Each plane needs at least w bytes per row: luma holds one byte per pixel, and the
    // interleaved chroma plane holds one Cb/Cr pair per two pixels.
    if (cr >= std::size_t(w) && yr >= std::size_t(w) && luma != nullptr && chroma != nullptr) {
      // One spare row, as the picture's reader may overrun by a row.
      const std::size_t length = std::size_t(h) * std::size_t(w) * 3;
      // For 1920x1080, this is 6,220,800 bytes plus a 5,760-byte spare row; a failed allocation
      // leaves rgbBuffer_ null.
      std::unique_ptr<std::uint8_t[]> rgb(new (std::nothrow) std::uint8_t[length + std::size_t(w) * 3]);
      if (rgb) {
        device::convertNV12ToRGB(luma, yr, chroma, cr, w, h, rgb.get(), std::size_t(w) * 3, 3);
        std::lock_guard lock(mutex_);
        rgbBuffer_ = std::move(rgb);
        // The zbar image now carries the RGB bytes, without the spare row.
        setData(rgbBuffer_.get(), length);
      }
    }
    buffer->unlockBaseAddress(device::kPixelBufferLockReadOnly);
  }
  std::lock_guard lock(mutex_);
  // Runs on every path, so the frame buffer is released and the pending operation is cleared even
  // when no RGB was made.
  pixelBuffer_.reset();
  conversion_.reset();
}

g::Image BCCVImage::rgbImage() const {
  waitUntilConverted();
  std::lock_guard lock(mutex_);
  if (!rgbBuffer_ || pixelWidth_ <= 0 || pixelHeight_ <= 0) return {};  // the conversion failed
  const std::size_t n = std::size_t(pixelWidth_) * std::size_t(pixelHeight_);
  std::vector<std::uint8_t> rgba(n * 4);
  // Each RGB triple becomes an opaque pixel: bytes 10 20 30 become 10 20 30 255.
  for (std::size_t i = 0; i < n; ++i) {
    rgba[4 * i] = rgbBuffer_[3 * i];
    rgba[4 * i + 1] = rgbBuffer_[3 * i + 1];
    rgba[4 * i + 2] = rgbBuffer_[3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  return g::Image::fromPixels(pixelWidth_, pixelHeight_, g::PixelFormat::RGBA8, rgba.data());
}

std::shared_ptr<BCFrameImage> BCCVImage::frameImageWithOrientation(g::ImageOrientation orientation) {
  startConversion();
  auto self = shared_from_this();
  // The producer holds this image alive until the picture is first fetched and the producer is
  // dropped.
  return std::make_shared<BCFrameImage>(pixelWidth(), pixelHeight(), orientation,
                                        [self] { return self->rgbImage(); });
}

g::Image BCCVImage::UIImageWithOrientation(g::ImageOrientation orientation) const {
  // The const cast is needed because starting the conversion changes state; image() then blocks
  // until the conversion is done.
  auto self = std::const_pointer_cast<BCCVImage>(shared_from_this());
  return self->frameImageWithOrientation(orientation)->image();
}

}  // namespace courier::reader
