// The vector unfilters must give the portable path's rows, byte for byte,
// for every filter, pixel size and row width (whole vectors, a tail, a
// single pixel), and never write past the row.

#include "platform/graphics/png_unfilter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::graphics::detail::unfilterPngRow;
using platform::graphics::detail::unfilterPngRowPortable;

enum class Samples { Random, AllHigh, AboveHighRowLow };

struct RowPair {
  std::vector<std::uint8_t> row, prior;
};

RowPair makeRows(std::size_t length, Samples samples, std::mt19937& random) {
  RowPair rows{std::vector<std::uint8_t>(length), std::vector<std::uint8_t>(length)};
  for (std::size_t i = 0; i < length; ++i) {
    switch (samples) {
      case Samples::Random:
        rows.row[i] = std::uint8_t(random());
        rows.prior[i] = std::uint8_t(random());
        break;
      case Samples::AllHigh:  // sums and means at their largest
        rows.row[i] = rows.prior[i] = 255;
        break;
      case Samples::AboveHighRowLow:  // Paeth's distances at their extremes
        rows.row[i] = std::uint8_t(i % 2 ? 0 : 1);
        rows.prior[i] = std::uint8_t(i % 3 ? 255 : 0);
        break;
    }
  }
  return rows;
}

TEST(PngUnfilterTest, VectorRowsMatchThePortableOnes) {
  constexpr std::uint8_t kGuard = 0xa5;
  std::mt19937 random(76);
  for (const std::size_t bpp : {1u, 3u, 4u}) {
    for (const std::size_t pixels : {1u, 2u, 5u, 6u, 15u, 16u, 17u, 37u, 256u}) {
      for (const Samples samples : {Samples::Random, Samples::AllHigh, Samples::AboveHighRowLow}) {
        for (std::uint8_t filter = 0; filter <= 4; ++filter) {
          SCOPED_TRACE("bpp " + std::to_string(bpp) + ", " + std::to_string(pixels) + " pixels, filter " +
                       std::to_string(filter) + ", samples " + std::to_string(int(samples)));
          const std::size_t length = bpp * pixels;
          const RowPair rows = makeRows(length, samples, random);
          // A guard byte after the row: the next row's filter byte in a real picture.
          std::vector<std::uint8_t> vector(rows.row), portable(rows.row);
          vector.push_back(kGuard);
          ASSERT_TRUE(unfilterPngRow(filter, vector.data(), rows.prior.data(), length, bpp));
          ASSERT_TRUE(unfilterPngRowPortable(filter, portable.data(), rows.prior.data(), length, bpp));
          EXPECT_EQ(vector.back(), kGuard);
          vector.pop_back();
          EXPECT_EQ(vector, portable);
        }
      }
    }
  }
}

// Hand-worked rows, so that a fault shared by both paths shows too.
TEST(PngUnfilterTest, KnownRows) {
  struct Case {
    const char* name;
    std::uint8_t filter;
    std::vector<std::uint8_t> row, prior, expected;
  };
  const std::vector<Case> cases = {
      {"sub wraps", 1, {200, 1, 2, 100, 2, 3}, {0, 0, 0, 0, 0, 0}, {200, 1, 2, 44, 3, 5}},
      {"up wraps", 2, {10, 20, 30, 250, 0, 1}, {250, 1, 2, 10, 5, 6}, {4, 21, 32, 4, 5, 7}},
      {"average rounds down", 3, {0, 0, 0, 0, 0, 0}, {3, 255, 1, 4, 255, 2}, {1, 127, 0, 2, 191, 1}},
      // Second pixel, per channel: a tie of left and corner goes to left (a 80, b 110, c 100),
      // one of above and corner to above (a 110, b 80, c 100), and the corner wins outright
      // (a 150, b 60, c 100).
      {"Paeth's ties and corner", 4, {236, 10, 50, 1, 2, 3}, {100, 100, 100, 110, 80, 60},
       {80, 110, 150, 81, 82, 103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool vector : {true, false}) {
      std::vector<std::uint8_t> row = c.row;
      const bool ok = vector ? unfilterPngRow(c.filter, row.data(), c.prior.data(), row.size(), 3)
                             : unfilterPngRowPortable(c.filter, row.data(), c.prior.data(), row.size(), 3);
      ASSERT_TRUE(ok);
      EXPECT_EQ(row, c.expected) << (vector ? "vector" : "portable");
    }
  }
  std::uint8_t row[4] = {}, prior[4] = {};
  EXPECT_FALSE(unfilterPngRow(5, row, prior, 4, 4));
  EXPECT_FALSE(unfilterPngRowPortable(5, row, prior, 4, 4));
  EXPECT_FALSE(unfilterPngRow(1, row, prior, 4, 2));
}

}  // namespace
