/*
 * Turns packed coordinate runs into text. A BitReader pulls most-significant-first fields out of
 * the byte span. The decoder reads the head, then adds sign-decoded deltas to running degree
 * values and writes each point as it goes.
 */
#include "search/diru_bytes_decode.h"

#include <algorithm>
#include <cstdio>

namespace courier::search {

namespace {

// 18 + 5 + 30 + 30: the count, the width and both first coordinates.
constexpr std::size_t kHeadBits = 83;

// Reads fields of up to 32 bits, most significant bit first, never past the
// end of the bytes it was given.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t bitsLeft() const { return static_cast<std::uint64_t>(bytes_.size()) * 8 - position_; }

  // The caller checks bitsLeft() first.
  std::uint64_t read(unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i, ++position_) {
      const std::uint8_t byte = bytes_[position_ / 8];
      // Bits run from bit 7 down within each byte: reading 3 bits from 0xA0 gives 0b101 = 5.
      value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
    }
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace

DIruText DIruBytesDecode::decodeStringFromBytes(std::span<const std::uint8_t> bytes) {
  BitReader reader(bytes);
  if (reader.bitsLeft() < kHeadBits) return std::nullopt;
  const std::uint64_t pairs = reader.read(18);
  const unsigned width = static_cast<unsigned>(reader.read(5));
  double lat = static_cast<double>(reader.read(30)) / 1000000.0;
  double lon = static_cast<double>(reader.read(30)) / 1000000.0;

  std::string text = locationStringWithLatitude(lat, lon);
  if (width == 0) return text;
  // width is at most 31 from a 5-bit field, so these shifts fit in 64 bits.
  const std::int64_t half = std::int64_t{1} << (width - 1);
  const std::int64_t full = std::int64_t{1} << width;
  auto delta = [&](std::int64_t raw) -> std::int64_t {
    // Values above half wrap negative. With width 4 (half 8, full 16), 12 gives -4, 3 gives 3 and
    // 8 gives 0.
    if (raw == half) return 0;
    return raw > half ? raw - full : raw;
  };
  // Stops once a whole pair no longer fits, so a partial pair at the end is never read.
  for (std::uint64_t k = 0; k < pairs && reader.bitsLeft() >= 2u * width; ++k) {
    lat += static_cast<double>(delta(static_cast<std::int64_t>(reader.read(width)))) / 1000000.0;
    lon += static_cast<double>(delta(static_cast<std::int64_t>(reader.read(width)))) / 1000000.0;
    text += ';';
    text += locationStringWithLatitude(lat, lon);
  }
  return text;
}

DIruText DIruBytesDecode::decodeStringFromBytes(std::string_view bytes) {
  return decodeStringFromBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string DIruBytesDecode::locationStringWithLatitude(double latitude, double longitude) {
  // Runs hold thousands of points: plain snprintf, not the %@ formatter.
  char text[96];
  const int length = std::snprintf(text, sizeof text, "%f,%f", longitude, latitude);
  // snprintf returns the untruncated length, so it is capped at the buffer; a negative result
  // gives the empty string.
  return std::string(text, length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1) : 0);
}

}  // namespace courier::search
