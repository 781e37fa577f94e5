// Internal: the pixel storage shared by Image copies, and the codecs.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/image.h"

namespace platform::graphics {

// Premultiplied ARGB as native 32-bit words (Cairo's ARGB32), rows of
// `width` words with no padding. Never modified once shared.
struct Image::Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::size_t stride() const { return std::size_t(width) * 4; }
};

namespace detail {

std::shared_ptr<Image::Bitmap> makeBitmap(int width, int height);

// A Cairo surface reading the bitmap's pixels in place; the bitmap must
// outlive the surface and nobody may write through it.
cairo_surface_t* surfaceFor(const Image::Bitmap& bitmap);

// Maps displayed-image coordinates (u, v) to stored-pixel coordinates for
// an orientation, the stored bitmap being width x height pixels.
cairo_matrix_t orientationMatrix(ImageOrientation o, double width, double height);
bool swapsSides(ImageOrientation o);

struct Decoded {
  std::shared_ptr<Image::Bitmap> bitmap;
  ImageOrientation orientation = ImageOrientation::Up;
};

bool looksLikePNG(std::span<const std::uint8_t> data);
bool looksLikeJPEG(std::span<const std::uint8_t> data);
// `maxPixels` is at most kMaxImagePixels.
Decoded decodePNG(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);
Decoded decodeJPEG(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);
std::vector<std::uint8_t> encodePNG(const Image::Bitmap& bitmap, ImageError* error);
std::vector<std::uint8_t> encodeJPEG(const Image::Bitmap& bitmap, int quality, ImageError* error);

// Straight-alpha RGBA bytes of one premultiplied pixel.
inline void unpremultiply(std::uint32_t argb, std::uint8_t out[4]) {
  const std::uint32_t a = argb >> 24;
  std::uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  if (a != 0 && a != 255) {
    r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
    g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
    b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
  }
  out[0] = std::uint8_t(r);
  out[1] = std::uint8_t(g);
  out[2] = std::uint8_t(b);
  out[3] = std::uint8_t(a);
}

inline std::uint32_t premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (std::uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace detail
}  // namespace platform::graphics
