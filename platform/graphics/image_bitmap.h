// Internal: the pixel storage shared by Image copies, and the codecs.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/graphics/pixel_pool.h"

namespace platform::graphics {

namespace detail {

// 32-bit pixel words in memory from the pixel pool. Made without filling
// them (the maker writes every one) unless asked; copies copy the words.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(std::size_t count, bool zeroed = false)
      : block_(PixelPool::shared().acquire(count * sizeof(std::uint32_t), zeroed)), count_(count) {}
  // Takes over pixels already written (a drawing context's bitmap).
  PixelBuffer(PixelBlock block, std::size_t count) : block_(std::move(block)), count_(count) {}
  PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.count_) {
    if (count_) std::memcpy(data(), other.data(), count_ * sizeof(std::uint32_t));
  }
  PixelBuffer& operator=(const PixelBuffer& other) {
    if (this != &other) *this = PixelBuffer(other);
    return *this;
  }
  PixelBuffer(PixelBuffer&&) noexcept = default;
  PixelBuffer& operator=(PixelBuffer&&) noexcept = default;

  std::uint32_t* data() { return static_cast<std::uint32_t*>(block_.data()); }
  const std::uint32_t* data() const { return static_cast<const std::uint32_t*>(block_.data()); }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::uint32_t& operator[](std::size_t i) { return data()[i]; }
  const std::uint32_t& operator[](std::size_t i) const { return data()[i]; }
  std::uint32_t* begin() { return data(); }
  std::uint32_t* end() { return data() + count_; }
  const std::uint32_t* begin() const { return data(); }
  const std::uint32_t* end() const { return data() + count_; }
  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
    return a.count_ == b.count_ && (a.count_ == 0 || std::memcmp(a.data(), b.data(), a.count_ * 4) == 0);
  }

 private:
  PixelBlock block_;
  std::size_t count_ = 0;
};

}  // namespace detail

// Premultiplied ARGB as native 32-bit words (Cairo's ARGB32), rows of
// `width` words with no padding. Never modified once shared.
struct Image::Bitmap {
  int width = 0;
  int height = 0;
  detail::PixelBuffer pixels;

  std::size_t stride() const { return std::size_t(width) * 4; }
};

struct Image::Animation {
  std::vector<std::shared_ptr<const Bitmap>> frames;  // at least two
  std::vector<double> durations;                      // seconds, one a frame
  int loopCount = 0;
};

namespace detail {

// Pixels left as the pool hands them over: the caller writes every one
// (decoders, copies) or asks for them zeroed.
std::shared_ptr<Image::Bitmap> makeBitmap(int width, int height, bool zeroed = false);

// A Cairo surface reading the bitmap's pixels in place; the bitmap must
// outlive the surface and nobody may write through it.
cairo_surface_t* surfaceFor(const Image::Bitmap& bitmap);

// Maps displayed-image coordinates (u, v) to stored-pixel coordinates for
// an orientation, the stored bitmap being width x height pixels.
cairo_matrix_t orientationMatrix(ImageOrientation o, double width, double height);
bool swapsSides(ImageOrientation o);

struct Decoded {
  Decoded() = default;
  Decoded(std::shared_ptr<Image::Bitmap> first, ImageOrientation o) : bitmap(std::move(first)), orientation(o) {}

  std::shared_ptr<Image::Bitmap> bitmap;  // the first frame
  ImageOrientation orientation = ImageOrientation::Up;
  // Every frame (the first is `bitmap`) and its seconds, when all were asked
  // for and there are more than one.
  std::vector<std::shared_ptr<Image::Bitmap>> frames;
  std::vector<double> durations;
  int loopCount = 0;
};

// A frame delay as animated pictures store it, in seconds to show. Files
// often say 0 or 10 ms meaning "as fast as you like"; browsers show those for
// 100 ms, and so do we.
inline double frameSecondsFromMilliseconds(long long ms) { return ms <= 10 ? 0.1 : double(ms) / 1000.0; }

bool looksLikePNG(std::span<const std::uint8_t> data);
bool looksLikeJPEG(std::span<const std::uint8_t> data);
bool looksLikeGIF(std::span<const std::uint8_t> data);
bool looksLikeWebP(std::span<const std::uint8_t> data);
bool looksLikeHEIF(std::span<const std::uint8_t> data);
bool looksLikeBMP(std::span<const std::uint8_t> data);
bool looksLikeTIFF(std::span<const std::uint8_t> data);
// `maxPixels` is at most kMaxImagePixels. Each refuses a picture beyond the
// limits in image.h before allocating its pixels (TooLarge), and reports
// data it cannot read as CorruptData.
Decoded decodePNG(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);
Decoded decodeJPEG(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);
// GIF and WebP read the first frame or, asked for all, every frame within
// `maxPixels` in total (Image::decode says how).
Decoded decodeGIF(std::span<const std::uint8_t> data, long long maxPixels, ImageFrames frames, ImageError* error);
Decoded decodeWebP(std::span<const std::uint8_t> data, long long maxPixels, ImageFrames frames, ImageError* error);
Decoded decodeHEIF(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);  // primary image
Decoded decodeBMP(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);
Decoded decodeTIFF(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);  // first page

inline bool dimensionsAcceptable(long long w, long long h, long long maxPixels) {
  return w > 0 && h > 0 && w <= kMaxImageDimension && h <= kMaxImageDimension && w * h <= maxPixels;
}
// The orientation an Exif orientation value (1 to 8, also TIFF's tag) asks for; Up otherwise.
ImageOrientation orientationFromExifValue(int value);
// Orientation tag of an Exif payload (starting "Exif\0\0" when `withHeader`,
// else at the TIFF header); Up when absent or bad.
ImageOrientation exifOrientation(const std::uint8_t* data, std::size_t size, bool withHeader = true);
// Premultiplies straight-alpha native words in place.
void premultiplyInPlace(std::uint32_t* pixels, std::size_t count);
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
