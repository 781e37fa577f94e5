#pragma once

// Feeds arbitrary bytes (at most kMaxImageFuzzInput of them) to the image
// decoder. A decoded image must stay inside the decoder's limits and hand
// out consistent pixels; a small one must survive a PNG round trip. Shared by
// the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/graphics/image.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// Larger inputs only slow the search down: the parsers' paths are all
// reachable with small files.
inline constexpr std::size_t kMaxImageFuzzInput = 64 * 1024;

inline void exerciseImageDecoder(const std::uint8_t* data, std::size_t size) {
  using namespace platform::graphics;
  if (size > kMaxImageFuzzInput) return;
  ImageError error = ImageError::None;
  const Image image = Image::decode(std::span<const std::uint8_t>(data, size), 2.0, &error);
  if (image.isNull()) {
    require(error != ImageError::None, "a failed decode reported no error");
    require(imageErrorText(error) != nullptr, "an image error without a text");
    return;
  }
  require(error == ImageError::None, "a decoded image came with an error");
  const int width = image.pixelWidth();
  const int height = image.pixelHeight();
  require(width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension &&
              static_cast<long long>(width) * height <= kMaxImagePixels,
          "decoded dimensions outside the decoder's limits");
  require(image.stride() >= static_cast<std::size_t>(width) * 4, "image rows narrower than the image");
  (void)image.pixelColor(width - 1, height - 1);
  (void)image.pixelColor(width, height);

  // Round trips only for small pictures: large ones cost time, not coverage.
  if (static_cast<long long>(width) * height > 64 * 64) return;
  const auto gray = image.pixels(PixelFormat::Gray8);
  require(gray.size() == static_cast<std::size_t>(width) * height, "Gray8 pixels of the wrong size");
  const auto png = image.encodePNG();
  require(!png.empty(), "a decoded image does not encode as PNG");
  const Image again = Image::decode(png);
  require(!again.isNull(), "an encoded PNG does not decode");
  require(again.size().width == image.size().width * 2 && again.size().height == image.size().height * 2,
          "the PNG round trip changed the picture's size");
  require(again.pixels(PixelFormat::RGBA8) == image.upright().pixels(PixelFormat::RGBA8),
          "the PNG round trip changed pixels");
}

}  // namespace courier::fuzz
