// Pixels drawn again and again without being allocated anew: a Context over
// them for each drawing pass, and the result handed out as an Image that
// shares them (no copy). The pixels are only written while no Image of them
// is held elsewhere; when one is, drawing moves to fresh pixels first.
// A Surface belongs to one thread at a time, like a Context.
#pragma once

#include <memory>

#include "platform/graphics/context.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace platform::graphics {

class Surface {
 public:
  // `size` points at `scale` pixels per point, transparent; sizes a Context
  // would refuse give an empty surface whose image is null.
  Surface(Size size, double scale);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  Size size() const { return size_; }
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  bool isEmpty() const { return !pixels_; }
  // Whether an Image of the current pixels is still held elsewhere.
  bool isShared() const { return pixels_ && pixels_.use_count() > 1; }

  // A context over the pixels, which keep what was last drawn (or start
  // transparent). When the pixels are shared, drawing first moves to fresh
  // ones, a copy of the old when `keepPixels` and transparent otherwise.
  // Destroy the context before calling image().
  Context beginDrawing(bool keepPixels = true);
  // The pixels as an image (shared, not copied); null when empty.
  Image image() const;

 private:
  Size size_;
  double scale_ = 1;
  std::shared_ptr<Image::Bitmap> pixels_;
};

}  // namespace platform::graphics
