#include <gtest/gtest.h>

#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_traffic_packet_decoder.h"
#include "map/tiles/dz_traffic_source_new.h"
#include "tests/map/tiles/standin_fixture.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

// Writes nibble fields the way the traffic service packs them.
class NibbleWriter {
 public:
  // Writes bits / 4 nibbles, taking the value's bytes from least significant upward and emitting
  // each byte high nibble first. An odd count ends with only the low nibble of the last byte. For
  // example, (1, 24) gives 0,1,0,0,0,0 and (0xABC, 12) gives B,C,A.
  void unsignedField(std::uint32_t value, int bits) {
    const int count = bits / 4;
    for (int i = 0; i < count; i += 2) {
      const std::uint8_t byte = static_cast<std::uint8_t>(value >> (8 * (i / 2)));
      if (i + 1 < count) {
        nibbles_.push_back(byte >> 4);
        nibbles_.push_back(byte & 0xF);
      } else {
        nibbles_.push_back(byte & 0xF);
      }
    }
  }
  // The cast turns a negative step into its two's-complement byte, so -3 is written as F, D.
  void signedByte(int value) { unsignedField(static_cast<std::uint8_t>(value), 8); }
  // Packs nibbles in pairs, high nibble first, and pads an odd final nibble with a zero low
  // nibble.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < nibbles_.size(); i += 2) {
      out.push_back(static_cast<std::uint8_t>(nibbles_[i] << 4 | (i + 1 < nibbles_.size() ? nibbles_[i + 1] : 0)));
    }
    return out;
  }

 private:
  std::vector<std::uint8_t> nibbles_;
};

// One group with the road n = 2 from (10, 20), steps (+5, -3), (+1, +1).
std::vector<std::uint8_t> oneRoadPacket(int lastState) {
  // Writes, in order: a flag byte 0x08, a 24-bit count of 1, three 4-bit fields of 8, a 12-bit
  // field of 1, n = 2 and the start (10, 20). Then, for each step, it writes dx, dy, a state byte
  // and 9.
  NibbleWriter w;
  w.unsignedField(0x08, 8);
  w.unsignedField(1, 24);
  for (int bits : {8, 8, 8}) w.unsignedField(bits, 4);
  w.unsignedField(1, 12);
  w.unsignedField(2, 8);
  w.unsignedField(10, 8);
  w.unsignedField(20, 8);
  for (auto [dx, dy, state] : {std::tuple{5, -3, 0x20}, std::tuple{1, 1, lastState}}) {
    w.signedByte(dx);
    w.signedByte(dy);
    w.signedByte(state);
    w.signedByte(9);
  }
  return w.bytes();
}

// Every strict prefix of the one-road packet must fail, so the decoder rejects a cut at any point
// and never returns partial roads.
TEST(PacketDecoder, Packets) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
    bool ok;
    std::size_t roads;
  } cases[] = {
      {"flags only", {0x18}, true, 0},
      {"one empty group", {0x08, 0x01, 0x00, 0x00, 0x88, 0x80, 0x00}, true, 0},
      {"one road", oneRoadPacket(0x60), true, 1},
      {"empty packet", {}, false, 0},
      {"group count cut", {0x08, 0x01}, false, 0},
      {"group promised, none there", {0x08, 0x01, 0x00, 0x00}, false, 0},
  };
  for (const auto& c : cases) {
    auto roads = PacketDecoder(c.packet).decode();
    EXPECT_EQ(roads.has_value(), c.ok) << c.name;
    if (roads) {
      EXPECT_EQ(roads->size(), c.roads) << c.name;
    }
  }
  auto cut = oneRoadPacket(0x60);
  for (std::size_t length = 0; length < cut.size(); ++length) {
    EXPECT_FALSE(PacketDecoder(std::span(cut).first(length)).decode()) << length;
  }
}

TEST(PacketDecoder, RoadGeometryStateAndFields) {
  // The state bytes 0x60 and 0xE0 decode to 3 and 7, which equal the byte shifted right by five.
  // The width 9 comes from the fourth byte of each step.
  const auto roads = PacketDecoder(oneRoadPacket(0x60)).decode();
  ASSERT_TRUE(roads && roads->size() == 1);
  const TrafficRoad& road = roads->front();
  EXPECT_EQ(road.state, 3);
  EXPECT_EQ(road.width, 9);
  // Points accumulate the steps from the start: (10, 20) + (5, -3) = (15, 17), then + (1, 1) =
  // (16, 18).
  const auto points = DZTrafficSourceNew::roadPoints(road);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1].x, 15);
  EXPECT_EQ(points[1].y, 17);
  EXPECT_EQ(points[2].x, 16);
  EXPECT_EQ(points[2].y, 18);
  EXPECT_EQ(PacketDecoder(oneRoadPacket(0xE0)).decode()->front().state, 7);

  // Reading 12 bits from AB C0 takes the nibbles A, B, C; the first pair forms the low byte and C
  // lands in bits 8..11, giving 0xCAB. This inverts unsignedField. The signed read of the same
  // bits is expected to equal the int8 value of 0xB7, and a 4-bit signed read of A gives 10. A
  // read of zero bits yields 0.
  const std::uint8_t bytes[] = {0xAB, 0xC0};
  EXPECT_EQ(*PacketDecoder(bytes).readUnsigned(12), 0xCABu);
  EXPECT_EQ(*PacketDecoder(bytes).readSigned(12), static_cast<std::int8_t>(0xAB + 0xC));
  EXPECT_EQ(*PacketDecoder(bytes).readSigned(4), 10);
  EXPECT_EQ(*PacketDecoder(bytes).readUnsigned(0), 0u);
}

TEST(DZTrafficSourceNew, ColoursAndURL) {
  DZTrafficSourceNew source;
  EXPECT_EQ(source.getColorForState(7).alpha, 0.6);  // state 0's colour
  EXPECT_EQ(source.getColorForState(2).red, 1.0);    // 255/225 clamped
  // Channels are divided by 225, so 177 becomes 177/225.
  EXPECT_NEAR(source.getColorForState(3).green, 177.0 / 225, 1e-12);
  EXPECT_EQ(source.minZoom(), 6);
  EXPECT_EQ(source.maxZoom(), 17);
  // The address belongs to the shared services, which other tests and sharedStandin also set, so
  // it is saved and put back.
  const std::string saved = DZMapServices::sharedServices().trafficServerAddress();
  DZMapServices::sharedServices().setTrafficServerAddress("http://127.0.0.1:1/trafficpacket");
  // The tile's x, y and z, plus size=1, are appended as a query to the configured address.
  EXPECT_EQ(source.URLForTile({843, 388, 10})->absoluteString(), "http://127.0.0.1:1/trafficpacket?x=843&y=388&z=10&size=1");
  DZMapServices::sharedServices().setTrafficServerAddress(saved);
}

class TrafficTileTest : public ::testing::Test {
 protected:
  void TearDown() override { DZMapServices::sharedServices().setTrafficServerAddress(standin.url("/")); }
  courier::testing::TileStandin& standin = testing::sharedStandin();
  courier::testing::TempDir caches{"map-traffic"};
  DZDataCache cache{0, caches.path()};
};

TEST_F(TrafficTileTest, DrawsRoadsIntoATransparentTileAndKeepsItInMemory) {
  DZMapServices::sharedServices().setTrafficServerAddress(standin.url("/trafficpacket"));
  DZTrafficSourceNew source;
  const auto image = source.imageForTile({1, 2, 10}, &cache).image;
  ASSERT_FALSE(image.isNull());
  // The stand-in's road runs down the diagonal from (16, 16) in state (x + y + z) % 4 + 1 = 2.
  const auto onRoad = image.pixelColor(100, 100);
  EXPECT_NEAR(onRoad.alpha, 0.7, 0.02);
  EXPECT_NEAR(onRoad.red, 1.0, 0.02);
  EXPECT_EQ(image.pixelColor(200, 20).alpha, 0);
  EXPECT_EQ(image.pixelColor(5, 5).alpha, 0);
  source.imageForTile({1, 2, 10}, &cache);
  const auto journal = standin.journal();
  ASSERT_EQ(journal.size(), 1u);  // the traffic cache answered the second time
  EXPECT_EQ(journal[0].userAgent, "DIru SDK iOS v2.5.0");
  EXPECT_EQ(journal[0].target, "/trafficpacket?x=1&y=2&z=10&size=1");
}

// The bad replies are a packet missing its last byte, sent as hex in the /packet/ path, a 404, and
// an empty body. Each must still yield a non-null image that is transparent at (12, 19).
TEST_F(TrafficTileTest, BadRepliesLeaveATransparentTile) {
  std::string cutHex;
  static const char* digits = "0123456789abcdef";
  auto cut = oneRoadPacket(0x60);
  cut.pop_back();
  for (auto b : cut) cutHex += std::string{digits[b >> 4], digits[b & 15]};
  struct Case {
    const char* name;
    std::string address;
  } cases[] = {
      {"cut packet", standin.url("/packet/" + cutHex)},
      {"not found", standin.url("/nothing")},
      {"empty reply", standin.url("/packet/")},
  };
  DZTrafficSourceNew source;
  // All cases ask for the same tile, so caching is turned off; otherwise a later case could be
  // answered with an earlier case's tile.
  source.setCacheable(false);
  for (const auto& c : cases) {
    DZMapServices::sharedServices().setTrafficServerAddress(c.address);
    const auto image = source.imageForTile({1, 2, 10}, &cache).image;
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_EQ(image.pixelColor(12, 19).alpha, 0) << c.name;
  }
  // The whole packet does draw there.
  std::string fullHex;
  for (auto b : oneRoadPacket(0x60)) fullHex += std::string{digits[b >> 4], digits[b & 15]};
  DZMapServices::sharedServices().setTrafficServerAddress(standin.url("/packet/" + fullHex));
  // With the full packet, the same pixel is drawn, which shows that the bad cases fail to draw
  // rather than missing the road.
  EXPECT_GT(source.imageForTile({1, 2, 10}, &cache).image.pixelColor(12, 19).alpha, 0.5);
}

}  // namespace
}  // namespace courier::map
