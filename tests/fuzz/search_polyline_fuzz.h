#pragma once

// Feeds arbitrary bytes to the polyline decoder as one protocol field: it
// reads only those bytes, and the points it gives are the head's first point
// plus whole delta pairs that fit. Shared by the libFuzzer target and the
// replay test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "search/diru_bytes_decode.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseSearchPolylineDecoder(const std::uint8_t* data, std::size_t size) {
  using courier::search::DIruBytesDecode;
  // A copy of exactly the field's bytes, so a read past it is a heap overflow.
  std::vector<std::uint8_t> field(data, data + size);
  auto text = DIruBytesDecode::decodeStringFromBytes(std::span<const std::uint8_t>(field));
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  if (bits < 83) {
    require(!text, "a field shorter than the head gave points");
    return;
  }
  require(text.has_value(), "a whole head gave no points");
  const std::uint64_t pairs = (std::uint64_t{field[0]} << 10) | (std::uint64_t{field[1]} << 2) | (field[2] >> 6);
  const unsigned width = (field[2] >> 1) & 0x1F;
  const std::uint64_t fit = width == 0 ? 0 : (bits - 83) / (2 * width);
  const auto points = static_cast<std::uint64_t>(std::count(text->begin(), text->end(), ';')) + 1;
  require(points == 1 + std::min(pairs, fit), "points other than the head's and the pairs that fit");
}

}  // namespace courier::fuzz
