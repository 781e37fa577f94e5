#pragma once

// PacketDecoder: reads a binary traffic packet (a stream of 4-bit nibbles,
// high nibble of each byte first) into roads. The packet is outside input:
// no field is read past its end, and a packet cut short fails as a whole.
// One decoder per packet; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace courier::map {

struct TrafficRoad {
  std::uint16_t startX = 0;
  std::uint16_t startY = 0;
  std::vector<std::pair<std::int8_t, std::int8_t>> steps;  // (dx, dy); the road has steps + 1 points
  std::uint8_t state = 0;  // 0-7, from the last step
  std::uint8_t width = 0;  // from the last step
};

class PacketDecoder {
 public:
  explicit PacketDecoder(std::span<const std::uint8_t> packet) : packet_(packet) {}

  // The roads in packet order, or nullopt when the packet is cut short.
  std::optional<std::vector<TrafficRoad>> decode();

  // Fields of `bits` bits (bits / 4 nibbles). Unsigned: nibble pairs form
  // little-endian bytes, an odd last nibble a byte of its own. Signed (below
  // 16 bits): the same bytes summed into one byte read as two's complement.
  std::optional<std::uint32_t> readUnsigned(int bits);
  std::optional<std::int8_t> readSigned(int bits);

 private:
  std::optional<std::uint8_t> nextNibble();
  bool atEnd() const { return position_ >= packet_.size(); }

  std::span<const std::uint8_t> packet_;
  std::size_t position_ = 0;
  bool lowHalfNext_ = false;
};

}  // namespace courier::map
