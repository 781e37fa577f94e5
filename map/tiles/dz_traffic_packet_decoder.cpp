/*
 * Decodes traffic packets by pulling 4-bit nibbles from a byte span, high half first, and building
 * unsigned and signed fields from them. decode() reads a flags byte and up to two optional 24-bit
 * counts. Then, for each group, it reads the bit widths for coordinates and deltas, followed by
 * roads made of steps. Every read goes through nextNibble, which yields nullopt at the end, so a
 * short packet fails the whole decode.
 */
#include "map/tiles/dz_traffic_packet_decoder.h"

namespace courier::map {

namespace {
// Flag bits that, when set, mean the matching 24-bit count is absent from the header.
constexpr std::uint32_t kNoGroupCount = 0x10;
constexpr std::uint32_t kNoExtraCount = 0x08;
}  // namespace

std::optional<std::uint8_t> PacketDecoder::nextNibble() {
  if (atEnd()) return std::nullopt;
  const std::uint8_t byte = packet_[position_];
  // lowHalfNext_ alternates between calls. The high nibble leaves position_ alone and the low
  // nibble advances it, so two calls consume one byte.
  if (!lowHalfNext_) {
    lowHalfNext_ = true;
    return static_cast<std::uint8_t>(byte >> 4);
  }
  lowHalfNext_ = false;
  ++position_;
  return static_cast<std::uint8_t>(byte & 0x0F);
}

std::optional<std::uint32_t> PacketDecoder::readUnsigned(int bits) {
  const int count = bits / 4;
  std::uint32_t value = 0;
  int shift = 0;
  // Nibbles are taken in pairs, each forming one byte placed 8 bits higher than the last. For
  // example, bits 12 with nibbles 1, 2, 3 gives bytes 0x12 and 0x03, so the value is 0x0312.
  for (int i = 0; i < count; i += 2) {
    const auto high = nextNibble();
    if (!high) return std::nullopt;
    std::uint32_t byte = *high;
    if (i + 1 < count) {
      const auto low = nextNibble();
      if (!low) return std::nullopt;
      byte = (byte << 4) | *low;
    }
    // Bytes past the fourth are still read, so the stream position stays right, but they are
    // dropped: shifting a 32-bit value by 32 or more is undefined.
    if (shift < 32) value |= byte << shift;
    shift += 8;
  }
  return value;
}

// Unlike readUnsigned, the bytes are added rather than shifted. Only the low 8 bits of the sum are
// kept and read as two's complement; for example, nibbles F, E give 0xFE, which is -2.
std::optional<std::int8_t> PacketDecoder::readSigned(int bits) {
  const int count = bits / 4;
  std::uint32_t sum = 0;
  for (int i = 0; i < count; i += 2) {
    const auto high = nextNibble();
    if (!high) return std::nullopt;
    if (i + 1 < count) {
      const auto low = nextNibble();
      if (!low) return std::nullopt;
      sum += *high * 16u + *low;
    } else {
      sum += *high;
    }
  }
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(sum & 0xFF));
}

std::optional<std::vector<TrafficRoad>> PacketDecoder::decode() {
  const auto flags = readUnsigned(8);
  if (!flags) return std::nullopt;
  std::uint32_t groups = 0;
  if (!(*flags & kNoGroupCount)) {
    const auto g = readUnsigned(24);
    if (!g) return std::nullopt;
    groups = *g;
  }
  // The extra entries carry no data in the packet; their count is read and
  // otherwise unused.
  if (!(*flags & kNoExtraCount) && !readUnsigned(24)) return std::nullopt;

  std::vector<TrafficRoad> roads;
  for (std::uint32_t g = 0; g < groups; ++g) {
    // A group promised by the header but missing from the data fails the decode.
    if (atEnd()) return std::nullopt;
    const auto bx = readUnsigned(4);
    const auto by = readUnsigned(4);
    const auto bd = readUnsigned(4);
    const auto count = readUnsigned(12);
    if (!bx || !by || !bd || !count) return std::nullopt;
    // bx, by and bd are 4-bit widths, so coordinates and deltas take at most 15 bits (3 nibbles).
    // The step count is 8 bits, so a road has at most 255 steps.
    for (std::uint32_t r = 0; r < *count; ++r) {
      const auto steps = readUnsigned(8);
      const auto x = readUnsigned(static_cast<int>(*bx));
      const auto y = readUnsigned(static_cast<int>(*by));
      if (!steps || !x || !y) return std::nullopt;
      TrafficRoad road;
      road.startX = static_cast<std::uint16_t>(*x);
      road.startY = static_cast<std::uint16_t>(*y);
      road.steps.reserve(*steps);
      for (std::uint32_t s = 0; s < *steps; ++s) {
        const auto dx = readSigned(static_cast<int>(*bd));
        const auto dy = readSigned(static_cast<int>(*bd));
        const auto state = readSigned(8);
        const auto width = readSigned(8);
        if (!dx || !dy || !state || !width) return std::nullopt;
        road.steps.emplace_back(*dx, *dy);
        // State and width are overwritten at every step, so the road keeps those of its last step.
        // State is the top three bits of the byte; for example, 0xA3 gives 5.
        road.state = static_cast<std::uint8_t>((static_cast<std::uint8_t>(*state) & 0xE0) >> 5);
        road.width = static_cast<std::uint8_t>(*width);
      }
      roads.push_back(std::move(road));
    }
  }
  return roads;
}

}  // namespace courier::map
