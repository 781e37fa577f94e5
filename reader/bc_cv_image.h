// The result image of the capture reader: a "CV2P" image that keeps the
// camera frame's pixel buffer alive until it has been turned into RGB, which
// happens lazily on a shared conversion queue running one conversion at a
// time. Filled on the capture queue, then handed to the main thread; the
// conversion state is locked, so any thread may ask for the picture.
#pragma once

#include <memory>
#include <mutex>

#include "platform/device/pixel_buffer.h"
#include "platform/threads/operation.h"
#include "reader/bc_frame_image.h"
#include "reader/bc_image.h"

namespace courier::reader {

class BCCVImage : public BCImage, public std::enable_shared_from_this<BCCVImage> {
 public:
  static std::shared_ptr<BCCVImage> create();
  explicit BCCVImage(zbar_image_t* image);
  ~BCCVImage() override;

  // Keeps `buffer` (null releases the current one) and remembers its pixel
  // size, which stays with the image after the conversion has let go of it.
  void setPixelBuffer(std::shared_ptr<platform::device::PixelBuffer> buffer);
  std::shared_ptr<platform::device::PixelBuffer> pixelBuffer() const;
  // R G B bytes after a successful conversion, else null.
  const std::uint8_t* rgbBuffer() const;
  int pixelWidth() const;
  int pixelHeight() const;

  // Starts the conversion (once) and returns at once with a picture whose
  // pixels are fetched when first used.
  std::shared_ptr<BCFrameImage> frameImageWithOrientation(platform::graphics::ImageOrientation orientation);
  // The same picture, waiting for the conversion.
  platform::graphics::Image UIImageWithOrientation(platform::graphics::ImageOrientation orientation) const override;
  // Blocks until a pending conversion has finished.
  void waitUntilConverted() const;
  // The conversion itself: only for a "CV2P" image with a usable '420v'
  // buffer; releases the buffer afterwards.
  void convertCVtoRGB();

 private:
  void startConversion();
  platform::graphics::Image rgbImage() const;

  mutable std::mutex mutex_;
  std::shared_ptr<platform::device::PixelBuffer> pixelBuffer_;
  std::unique_ptr<std::uint8_t[]> rgbBuffer_;
  std::shared_ptr<platform::threads::Operation> conversion_;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
};

}  // namespace courier::reader
