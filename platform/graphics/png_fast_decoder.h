// Internal: the PNG decoder for the layouts map tiles and our own caches use
// (8-bit RGB, RGBA or palette, not interlaced). It inflates the whole image
// in one call of libdeflate, several times faster than zlib's streaming
// inflate, which bounds libpng (directly or through Cairo) and libspng alike.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

// The picture, or null when this decoder leaves the file to libpng: other
// layouts, gamma other than sRGB's, and anything irregular (a bad checksum,
// a chunk out of place, data too short or too long, dimensions beyond
// `maxPixels`), so that libpng's verdict on a damaged file stands as before.
std::shared_ptr<Image::Bitmap> decodeCommonPNG(std::span<const std::uint8_t> data, long long maxPixels);

// libpng's decoder, for everything the one above leaves.
Decoded decodePNGWithLibpng(std::span<const std::uint8_t> data, long long maxPixels, ImageError* error);

}  // namespace platform::graphics::detail
