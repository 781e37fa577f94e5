// Conversions between '420v' (NV12, video range, BT.601) pixel buffers and
// RGB pixels. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/device/pixel_buffer.h"
#include "platform/graphics/image.h"

namespace platform::device {

// Writes `height` rows of `width` RGB pixels from the luma and interleaved
// Cb Cr planes, `outBytesPerPixel` bytes a pixel (3: R G B; 4: R G B 255).
// Fixed point: Y' = 4769 * (Y - 16) plus a rounding half, R = Y' + 6537 Cr,
// G = Y' - 1604 Cb - 3329 Cr, B = Y' + 8263 Cb, each / 4096 clamped to 0..255.
void convertNV12ToRGB(const std::uint8_t* luma, std::size_t lumaStride, const std::uint8_t* chroma,
                      std::size_t chromaStride, int width, int height, std::uint8_t* out,
                      std::size_t outStride, int outBytesPerPixel);

// The picture of a '420v' buffer (locked and unlocked here); null for other
// formats.
graphics::Image imageFromPixelBuffer(PixelBuffer& buffer);

// A '420v' buffer showing `image` (its stored pixels, orientation ignored);
// null for a null image.
std::shared_ptr<PixelBuffer> pixelBufferFromImage(const graphics::Image& image);

// One BT.601 video-range sample from full-range R, G, B.
struct YCbCr {
  std::uint8_t y, cb, cr;
};
YCbCr videoRangeFromRGB(int r, int g, int b);

}  // namespace platform::device
