#pragma once

// DZTile: the key of every base-map tile. At zoom z the world is 2^z by 2^z
// tiles of 256 pixels, x growing east and y south. Plain value; any thread.

#include <cstdint>

namespace courier::map {

struct DZTile {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::int16_t zoom = 0;
};

// A tile outside the tiling; it is never fetched or cached.
inline constexpr DZTile kDZTileInvalid{0xFFFFFFFFu, 0xFFFFFFFFu, -1};

constexpr DZTile DZTileMake(std::uint32_t x, std::uint32_t y, std::int16_t zoom) { return DZTile{x, y, zoom}; }
constexpr bool DZTileIsValid(DZTile t) {
  return !(t.x == kDZTileInvalid.x && t.y == kDZTileInvalid.y && t.zoom == kDZTileInvalid.zoom);
}
constexpr bool operator==(DZTile a, DZTile b) { return a.x == b.x && a.y == b.y && a.zoom == b.zoom; }

// Bits 56-63: zoom & 0xFF; 28-55: x & 0x0FFFFFFF; 0-27: y & 0x0FFFFFFF.
constexpr std::uint64_t DZTileHash(DZTile t) {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(t.zoom) & 0xFFu) << 56) |
         (static_cast<std::uint64_t>(t.x & 0x0FFFFFFFu) << 28) | static_cast<std::uint64_t>(t.y & 0x0FFFFFFFu);
}

// Wraps x around the date line; a row outside the tiling gives the invalid
// tile. 2^zoom is taken in 32-bit arithmetic: from zoom 32 on it is 0 and
// the mask n - 1 keeps every bit (the shift is never as wide as the type).
constexpr DZTile DZTileNormalize(DZTile t) {
  std::uint32_t n = 1;
  if (t.zoom >= 1) n = t.zoom >= 32 ? 0u : (1u << t.zoom);
  const std::uint32_t mask = n - 1;
  if ((t.y & ~mask) != 0) return kDZTileInvalid;
  return DZTile{t.x & mask, t.y, t.zoom};
}

}  // namespace courier::map
