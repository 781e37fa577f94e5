// Internal: the run-length pixel streams of 4- and 8-bit BMP pictures.
#pragma once

#include <cstdint>
#include <span>

#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

// Paints `bitmap` (already cleared: pixels the stream skips stay
// transparent) from a run-length stream of `bitsPerPixel` (4 or 8) palette
// indices, its first row at the bottom unless `topDown`. Runs and deltas
// reaching past a row or the picture are clipped there. False when the
// stream ends before its end-of-picture mark or its last row.
bool paintBMPRunLength(std::span<const std::uint8_t> stream, int bitsPerPixel, const std::uint32_t (&palette)[256],
                       bool topDown, Image::Bitmap& bitmap);

}  // namespace platform::graphics::detail
