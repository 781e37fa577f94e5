#pragma once

// Feeds arbitrary bytes (at most kMaxImageFuzzInput of them) to the image
// decoder, for the first frame and for every frame. A decoded image must
// stay inside the decoder's limits and hand out consistent pixels; a small
// one must survive a PNG round trip; an animated one keeps all its frames
// together within the pixel budget. Shared by the libFuzzer target and the
// replay test.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/image.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// Larger inputs only slow the search down: the parsers' paths are all
// reachable with small files.
inline constexpr std::size_t kMaxImageFuzzInput = 64 * 1024;

// A budget small enough that animations in small inputs reach it.
inline constexpr long long kAnimationFuzzBudget = 256 * 256;

inline void exerciseAnimatedImage(std::span<const std::uint8_t> bytes) {
  using namespace platform::graphics;
  ImageError error = ImageError::None;
  const Image image = Image::decode(bytes, 1.0, &error, kAnimationFuzzBudget, ImageFrames::All);
  if (image.isNull()) {
    require(error != ImageError::None, "a failed decode of every frame reported no error");
    return;
  }
  const std::vector<Image> frames = image.images();
  require(image.isAnimated() == !frames.empty() && frames.size() != 1, "an animation of fewer than two frames");
  require(frames.size() == image.frameDurations().size(), "frames and durations do not pair");
  require(frames.size() <= std::size_t(kMaxAnimationFrames), "more frames than the limit");
  long long pixels = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    require(frames[i].pixelWidth() == image.pixelWidth() && frames[i].pixelHeight() == image.pixelHeight(),
            "a frame of another size than its animation");
    require(image.frameDurations()[i] > 0, "a frame shown for no time");
    pixels += static_cast<long long>(frames[i].pixelWidth()) * frames[i].pixelHeight();
    (void)frames[i].pixelColor(frames[i].pixelWidth() - 1, frames[i].pixelHeight() - 1);
  }
  require(pixels <= kAnimationFuzzBudget, "an animation's frames past the pixel budget");
  require(image.loopCount() >= 0, "a negative loop count");
}

inline void exerciseImageDecoder(const std::uint8_t* data, std::size_t size) {
  using namespace platform::graphics;
  if (size > kMaxImageFuzzInput) return;
  exerciseAnimatedImage(std::span<const std::uint8_t>(data, size));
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
