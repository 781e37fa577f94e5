// Decoding packed coordinate runs, including runs that are short, crafted or
// claim more points than their field holds.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "search/diru_bytes_decode.h"

namespace {

using courier::search::DIruBytesDecode;

// Writes fields most significant bit first.
class BitWriter {
 public:
  BitWriter& put(std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bits_.push_back((value >> (width - 1 - i)) & 1u);
    return *this;
  }
  std::string bytes() const {
    std::string out((bits_.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// The head of a run: pair count, width, first latitude and longitude.
BitWriter head(std::uint64_t pairs, unsigned width, std::uint64_t lat = 39908000, std::uint64_t lon = 116397000) {
  BitWriter writer;
  writer.put(pairs, 18).put(width, 5).put(lat, 30).put(lon, 30);
  return writer;
}

TEST(SearchPolyline, DecodesRuns) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"one point, longitude first", head(0, 8).bytes(), "116.397000,39.908000"},
      {"w=8: 128 is 0, 129 is -127, 127 is +127", head(2, 8).put(128, 8).put(129, 8).put(127, 8).put(128, 8).bytes(),
       "116.397000,39.908000;116.396873,39.908000;116.396873,39.908127"},
      {"2^w - 1 is -1", head(1, 4).put(15, 4).put(1, 4).bytes(),
       "116.397000,39.908000;116.397001,39.907999"},
      {"w=31 keeps its sign", head(1, 31).put((std::uint64_t{1} << 31) - 5, 31).put(5, 31).bytes(),
       "116.397000,39.908000;116.397005,39.907995"},
      {"zero width carries no deltas", head(3, 0).bytes(), "116.397000,39.908000"},
      {"empty field", std::string(), std::nullopt},
      {"shorter than the head", head(0, 8).bytes().substr(0, 10), std::nullopt},
      {"count past the field: points complete so far", head(200000, 8).put(129, 8).put(127, 8).put(1, 8).bytes(),
       "116.397000,39.908000;116.397127,39.907873"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DIruBytesDecode::decodeStringFromBytes(c.bytes), c.text) << c.name;
  }
}

TEST(SearchPolyline, NeverReadsPastTheField) {
  // The field sits at the start of a larger buffer whose later bytes would
  // add points if the decoder read on; under ASan a copy of exactly the
  // field's bytes also shows any read past its end.
  const std::string field = head(5, 8).put(2, 8).put(2, 8).bytes();
  const std::string buffer = field + std::string(64, '\x81');
  const auto fromBuffer = DIruBytesDecode::decodeStringFromBytes(std::string_view(buffer).substr(0, field.size()));
  const std::vector<std::uint8_t> exact(field.begin(), field.end());
  EXPECT_EQ(fromBuffer, DIruBytesDecode::decodeStringFromBytes(exact));
  EXPECT_EQ(fromBuffer, "116.397000,39.908000;116.397002,39.908002");
}

TEST(SearchPolyline, LocationStringIsLongitudeThenLatitude) {
  EXPECT_EQ(DIruBytesDecode::locationStringWithLatitude(39.9, -116.5), "-116.500000,39.900000");
}

}  // namespace
