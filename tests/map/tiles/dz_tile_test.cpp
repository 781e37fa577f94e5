/*
 * Checks how DZTileHash packs a tile and how DZTileNormalize wraps, rejects or keeps tiles.
 */
#include <gtest/gtest.h>

#include "map/tiles/dz_tile.h"

namespace courier::map {
namespace {

TEST(DZTile, Hash) {
  // Zoom goes to bits 56 and up, x shifts left by 28, and y sits in the low bits: (1, 2, 3) gives
  // 3<<56 | 1<<28 | 2.
  EXPECT_EQ(DZTileHash(DZTileMake(1, 2, 3)), (std::uint64_t{3} << 56) | (std::uint64_t{1} << 28) | 2);
  // Only the low 8 bits of zoom count, so 256 hashes like 0.
  EXPECT_EQ(DZTileHash(DZTileMake(1, 2, 256)), DZTileHash(DZTileMake(1, 2, 0)));
  // For all-ones x, y and zoom -1, the shifted fields overlap and together fill all 64 bits.
  EXPECT_EQ(DZTileHash(DZTileMake(0xFFFFFFFF, 0xFFFFFFFF, -1)), 0xFFFFFFFFFFFFFFFFull);
}

// x wraps modulo 2^z, and a row at or past 2^z gives kDZTileInvalid. A negative zoom zeroes x and
// keeps y, and zoom 32 and above leaves the tile unchanged.
TEST(DZTile, Normalize) {
  struct Case {
    const char* name;
    DZTile in;
    DZTile out;
  } cases[] = {
      {"wraps x", {5, 1, 2}, {1, 1, 2}},
      {"row outside", {0, 4, 2}, kDZTileInvalid},
      {"zoom 0 keeps only 0", {7, 0, 0}, {0, 0, 0}},
      {"zoom 0 row 1", {0, 1, 0}, kDZTileInvalid},
      {"negative zoom", {3, 0, -4}, {0, 0, -4}},
      {"zoom 31", {0xFFFFFFFF, 0x7FFFFFFF, 31}, {0x7FFFFFFF, 0x7FFFFFFF, 31}},
      {"zoom 32 keeps everything", {0xFFFFFFFF, 0xFFFFFFFE, 32}, {0xFFFFFFFF, 0xFFFFFFFE, 32}},
      {"zoom 300", {9, 9, 300}, {9, 9, 300}},
      {"invalid stays invalid", kDZTileInvalid, kDZTileInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(DZTileNormalize(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace courier::map
