/*
 * Keeps a surface's pixels in one shared bitmap. Drawing goes through a Context over that bitmap,
 * and image() hands the same bitmap to an Image, so beginDrawing replaces it first whenever an
 * Image still holds it.
 */
#include "platform/graphics/surface.h"

#include <cmath>

#include "platform/graphics/context_access.h"
#include "platform/graphics/image_bitmap.h"

namespace platform::graphics {

namespace {

int pixelExtent(double points, double scale) {
  if (!std::isfinite(points) || points <= 0) return 0;
  // The small epsilon keeps a product a hair over a whole number, such as 30.0000000001, at 30
  // pixels rather than 31.
  const double px = std::ceil(points * scale - 1e-9);
  return px > kMaxImageDimension ? 0 : int(px);
}

}  // namespace

Surface::Surface(Size size, double scale) : size_(size), scale_(std::isfinite(scale) && scale > 0 ? scale : 1) {
  const int w = pixelExtent(size.width, scale_);
  const int h = pixelExtent(size.height, scale_);
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxImagePixels) {
    size_ = kSizeZero;
    return;
  }
  pixels_ = detail::makeBitmap(w, h, true);
}

int Surface::pixelWidth() const { return pixels_ ? pixels_->width : 0; }
int Surface::pixelHeight() const { return pixels_ ? pixels_->height : 0; }

Context Surface::beginDrawing(bool keepPixels) {
  if (!pixels_) return Context(kSizeZero, scale_);
  if (isShared()) {
    // Replacing pixels_ leaves the bitmap held by the Image untouched, so its holders keep what
    // they had.
    auto fresh = keepPixels ? std::make_shared<Image::Bitmap>(*pixels_)
                            : detail::makeBitmap(pixels_->width, pixels_->height, true);
    pixels_ = std::move(fresh);
  }
  return detail::ContextAccess::over(*pixels_, size_, scale_);
}

Image Surface::image() const {
  if (!pixels_) return {};
  return Image::fromBitmap(pixels_, scale_);
}

}  // namespace platform::graphics
