// The picture of a read frame as the reader hands it to its delegate: its
// size is known at once, its pixels are produced in the background and
// fetched (waiting for the conversion) on first use. Any thread; image()
// blocks until the pixels are there.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace courier::reader {

class BCFrameImage {
 public:
  using Producer = std::function<platform::graphics::Image()>;

  // `width` x `height` stored pixels shown with `orientation`; `producer`
  // makes the upright-stored picture (null when it could not be made).
  BCFrameImage(int width, int height, platform::graphics::ImageOrientation orientation, Producer producer);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  platform::graphics::ImageOrientation orientation() const { return orientation_; }
  // Size in points with the orientation applied.
  platform::graphics::Size size() const;

  // The picture with its orientation; a null image when the frame could not
  // be converted (never pixels from nowhere).
  platform::graphics::Image image() const;

 private:
  const int width_;
  const int height_;
  const platform::graphics::ImageOrientation orientation_;
  mutable std::once_flag once_;
  mutable Producer producer_;
  mutable platform::graphics::Image image_;
};

}  // namespace courier::reader
