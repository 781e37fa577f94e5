// Request and reply frames: Python-built replies of every kind read back
// byte for byte, the request header as written, and replies whose lengths
// are short or lie.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "search/diru_search_framing.h"
#include "search/protos/district.pb.h"
#include "search/protos/geocode.pb.h"
#include "search/protos/header.pb.h"
#include "search/protos/inputtips.pb.h"
#include "search/protos/line.pb.h"
#include "search/protos/navigation.pb.h"
#include "search/protos/place.pb.h"
#include "search/protos/poitype.pb.h"
#include "search/protos/regeocode.pb.h"
#include "search/protos/stop.pb.h"
#include "tests/search/search_fixtures.h"

namespace {

using courier::search::DIruRequestHeader;
using courier::search::DIruSearchFraming;
using courier::search::testing::readFixture;

// Reads a Python-built reply fixture and splits it into header and body sections. It checks that
// the header reads as status 1 with info "OK" and parses the body as Response, then frames both
// parsed messages again. The result must equal the fixture byte for byte. That holds only if each
// section is a length prefix followed by the message, with nothing between or after, and if
// serializing what was parsed reproduces the encoder's bytes.
template <class Response>
void expectReplyRoundTrip(const std::string& fixture) {
  // Names the fixture in any failure, since one test runs all eight kinds through this helper.
  SCOPED_TRACE(fixture);
  const std::string reply = readFixture(fixture);
  auto headerBytes = DIruSearchFraming::stripResponseHeader(reply);
  auto bodyBytes = DIruSearchFraming::stripResponseBody(reply);
  ASSERT_TRUE(headerBytes && bodyBytes);

  bool parsed = false;
  // The flag reports whether the whole header parsed; the returned object is read even when it did
  // not.
  auto header = DIruSearchFraming::buildResponseHeaderWithData(*headerBytes, &parsed);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(header->status, 1);
  EXPECT_EQ(header->info, "OK");

  Response body;
  ASSERT_TRUE(body.ParseFromString(*bodyBytes));
  // An empty body would also parse; a positive size shows the fixture carried content.
  EXPECT_GT(body.ByteSizeLong(), 0u);
  // The header is parsed again as the wire message, because requestBodyData frames a message and
  // not the object built from it.
  header::ResponseHeader wireHeader;
  ASSERT_TRUE(wireHeader.ParseFromString(*headerBytes));
  // Our framing of what we parsed is the very frame the Python encoder made.
  EXPECT_EQ(DIruSearchFraming::requestBodyData(wireHeader) + DIruSearchFraming::requestBodyData(body), reply);
}

TEST(SearchFraming, RepliesOfEveryKindRoundTripByteForByte) {
  expectReplyRoundTrip<place::Response>("place");
  expectReplyRoundTrip<navigation::Response>("navigation");
  // The inputtips fixture uses the message types of the imputtips package, as the schema registers
  // them.
  expectReplyRoundTrip<imputtips::Response>("inputtips");
  expectReplyRoundTrip<geocode::Response>("geocode");
  expectReplyRoundTrip<regeocode::Response>("regeocode");
  expectReplyRoundTrip<line::Response>("line");
  expectReplyRoundTrip<stop::Response>("stop");
  expectReplyRoundTrip<district::Response>("district");
}

// requestHeaderData can yield nothing (a null header does, below), so its frame is dereferenced
// here before the framed body is appended.
TEST(SearchFraming, RequestFrameIsTwoLengthPrefixedMessages) {
  auto header = DIruRequestHeader::initWithKey(std::string("the-key"), 2);
  place::Request request;
  request.set_keywords("咖啡");
  request.add_city("北京");
  const std::string frame = *DIruSearchFraming::requestHeaderData(header) + DIruSearchFraming::requestBodyData(request);

  // A request frame reads with the reply reader's rules.
  auto headerBytes = DIruSearchFraming::stripResponseHeader(frame);
  auto bodyBytes = DIruSearchFraming::stripResponseBody(frame);
  ASSERT_TRUE(headerBytes && bodyBytes);
  header::RequestHeader wire;
  ASSERT_TRUE(wire.ParseFromString(*headerBytes));
  place::Request body;
  ASSERT_TRUE(body.ParseFromString(*bodyBytes));
  EXPECT_EQ(body.keywords(), "咖啡");
  ASSERT_EQ(body.city_size(), 1);
  // Radius was never set, so it is absent on the wire, even though the schema reads an absent
  // radius as 3000.
  EXPECT_FALSE(body.has_radius());

  EXPECT_EQ(wire.key(), "the-key");
  EXPECT_EQ(wire.sid(), 2u);
  EXPECT_EQ(wire.protocol_id(), "1.0");
  // protocol_id equals the schema default "1.0", so only the presence check shows it was actually
  // written.
  EXPECT_TRUE(wire.has_protocol_id());
  EXPECT_EQ(wire.os_type(), "ios");
  EXPECT_EQ(wire.api_version(), "2.5.0");
  // sim is written as an empty text rather than left out.
  EXPECT_TRUE(wire.has_sim());
  EXPECT_EQ(wire.sim(), "");
  // pkg joins the app id and version with one blank; the expected text is built from the header,
  // so it holds for whatever app runs the test.
  EXPECT_EQ(wire.pkg(), *header->appId + " " + *header->appVersion);
  EXPECT_EQ(wire.appversion(), *header->appVersion);
  EXPECT_EQ(wire.extensions(), "base");
  EXPECT_EQ(wire.product_type(), header::RequestHeader::SEARCH);
  EXPECT_EQ(wire.language(), header::RequestHeader::zh_CN);
  EXPECT_TRUE(wire.has_coordsys());
  EXPECT_TRUE(wire.has_resolution());
  EXPECT_EQ(wire.resolution().width(), static_cast<std::uint32_t>(header->resolution->width));
  // The network type depends on the machine at run time, so any of the three values passes.
  EXPECT_TRUE(wire.net_type() == "WIFI" || wire.net_type() == "WWAN" || wire.net_type() == "None");
  EXPECT_EQ(wire.net_provider(), "Other");
  // The hardware address never leaves the device.
  EXPECT_FALSE(wire.has_wifi_mac());
}

TEST(SearchFraming, HeaderPropertiesMapOntoTheWire) {
  struct Case {
    std::int64_t productType, language, coordsys;
    header::RequestHeader::ProductType wireProduct;
    header::RequestHeader::Language wireLanguage;
    header::RequestHeader::Coordsys wireCoordsys;
  };
  // Out-of-range inputs fall back: product -7 maps like 2 to LOCATION, language -1 and 2 map like
  // 0 to en (only 1 gives zh_CN), and coordsys 9 maps like 0 to DUZEZORI.
  const Case cases[] = {
      {0, 0, 0, header::RequestHeader::MAP, header::RequestHeader::en, header::RequestHeader::DUZEZORI},
      {1, 1, 1, header::RequestHeader::SEARCH, header::RequestHeader::zh_CN, header::RequestHeader::GPS},
      {2, 2, 2, header::RequestHeader::LOCATION, header::RequestHeader::en, header::RequestHeader::MAPBAR},
      {-7, -1, 9, header::RequestHeader::LOCATION, header::RequestHeader::en, header::RequestHeader::DUZEZORI},
  };
  for (const auto& c : cases) {
    // A sid of 2^32 + 22 checks truncation: the wire field keeps only 22.
    auto header = DIruRequestHeader::initWithKey(std::nullopt, (std::int64_t{1} << 32) + 22);
    header->productType = c.productType;
    header->language = c.language;
    header->coordsys = c.coordsys;
    // Clearing model sets up the nil case that the comment below asserts.
    header->model = std::nullopt;
    header::RequestHeader wire;
    // substr(4) drops the four-byte length prefix so that the header message parses alone.
    ASSERT_TRUE(wire.ParseFromString(DIruSearchFraming::requestHeaderData(header)->substr(4)));
    EXPECT_EQ(wire.product_type(), c.wireProduct) << c.productType;
    EXPECT_EQ(wire.language(), c.wireLanguage) << c.language;
    EXPECT_EQ(wire.coordsys(), c.wireCoordsys) << c.coordsys;
    // A nil key and a nil model are sent as empty texts, present on the wire.
    EXPECT_TRUE(wire.has_key());
    EXPECT_EQ(wire.key(), "");
    EXPECT_TRUE(wire.has_model());
    EXPECT_EQ(wire.sid(), 22u);  // the low 32 bits
  }
  // A null header yields no frame at all.
  EXPECT_FALSE(DIruSearchFraming::requestHeaderData(nullptr));
}

TEST(SearchFraming, EmptyMessageFramesAsFourZeroBytes) {
  // Framing an empty message gives only its length prefix, four zero bytes for length 0, and no
  // payload.
  EXPECT_EQ(DIruSearchFraming::requestBodyData(poitype::Request()), std::string(4, '\0'));
}

// Lengths are four big-endian bytes: "\0\0\0\x05" means 5 but only four bytes follow, so there is
// no header section and therefore no body. The body is read only after a whole header, and bytes
// past the body's stated length are ignored.
TEST(SearchFraming, ShortAndLyingLengthsGiveNoSection) {
  using Bytes = std::string;
  struct Case {
    const char* name;
    Bytes reply;
    std::optional<Bytes> header;
    std::optional<Bytes> body;
  };
  // Worked wrap cases: 4 + 0xFFFFFFFF would wrap to 3 in 32 bits and look in range of 12 bytes,
  // and body offset 8 + 0xFFFFFFFC would wrap to 4. Both must give no section.
  const Case cases[] = {
      {"empty", Bytes(), std::nullopt, std::nullopt},
      {"three bytes", Bytes("\0\0\0", 3), std::nullopt, std::nullopt},
      {"header length past the end", Bytes("\0\0\0\x05" "abcd", 8), std::nullopt, std::nullopt},
      {"header whole, body length missing", Bytes("\0\0\0\x02" "ab" "\0\0", 8), Bytes("ab"), std::nullopt},
      {"body length past the end", Bytes("\0\0\0\x01" "a" "\0\0\0\x09" "xyz", 12), Bytes("a"), std::nullopt},
      {"zero body length", Bytes("\0\0\0\x01" "a" "\0\0\0\0", 9), Bytes("a"), Bytes()},
      {"trailing bytes ignored", Bytes("\0\0\0\x01" "a" "\0\0\0\x01" "bzzz", 13), Bytes("a"), Bytes("b")},
      // Lengths near 2^32 must not wrap around when added to the offsets.
      {"header length 0xFFFFFFFF", Bytes("\xff\xff\xff\xff" "abcdefgh", 12), std::nullopt, std::nullopt},
      {"body length 0xFFFFFFFC", Bytes("\0\0\0\0" "\xff\xff\xff\xfc" "abcd", 12), Bytes(), std::nullopt},
  };
  // Header and body are checked separately on the same reply; comparing optionals also tells a
  // present empty body from none, as in the zero body length case.
  for (const auto& c : cases) {
    EXPECT_EQ(DIruSearchFraming::stripResponseHeader(c.reply), c.header) << c.name;
    EXPECT_EQ(DIruSearchFraming::stripResponseBody(c.reply), c.body) << c.name;
  }
}

TEST(SearchFraming, ResponseHeaderKeepsWhatParsedBeforeAFault) {
  // Starts true so that a false can only come from the call.
  bool parsed = true;
  // status 1 (zigzag 2), then info with a length running past the end.
  auto header = DIruSearchFraming::buildResponseHeaderWithData(std::string("\x08\x02\x12\x09OK", 6), &parsed);
  // The parse failed, yet status 1, read before the broken info field, is kept.
  EXPECT_FALSE(parsed);
  EXPECT_EQ(header->status, 1);

  auto garbage = DIruSearchFraming::buildResponseHeaderWithData("\xff\xff\xff", &parsed);
  EXPECT_FALSE(parsed);
  // Bytes that yield no field leave status at its default of 0.
  EXPECT_EQ(garbage->status, 0);

  // An info that is not UTF-8 reads as no text.
  auto notText = DIruSearchFraming::buildResponseHeaderWithData(std::string("\x08\x00\x12\x02\xff\xfe", 6));
  EXPECT_EQ(notText->info, std::nullopt);
}

}  // namespace
