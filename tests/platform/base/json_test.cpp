/*
 * Checks the JSON reader and writer on the platform Value type. It covers a full round trip that
 * keeps key order, text and big integers, and escape decoding. It also covers refusal of bad text
 * with coded errors, UTF-16 and UTF-32 input, and the fragment and depth options. The last parts
 * cover pretty output and values that have no JSON form. Parsing returns a result that holds
 * either a Value or an error in JSONErrorDomain.
 */
#include "platform/base/json.h"

#include <gtest/gtest.h>

#include "tests/platform/base/value_printer.h"

#include <cmath>

namespace platform::base {
namespace {

TEST(JSONTest, RoundTripKeepsChineseTextNullsOrderAndNumbers) {
  // The text is written compact and in a fixed key order, so the writer's output can be compared
  // with it byte for byte.
  const std::string text =
      R"({"code":0,"message":"登录成功","data":{"kuser":{"id":17,"nickName":"快递员小李","headImg":null},)"
      R"("cabinetList":[{"lockerId":"A01","maxBoxCount":3,"yx":"116.40,39.90"}],)"
      R"("ratio":1.5,"big":9007199254740993,"neg":-42,"ok":true,"emoji":"😀","esc":"a\"b\\c\n"}})";
  auto parsed = parseJSON(text);
  ASSERT_TRUE(parsed) << parsed.error().description();
  const Value& data = (*parsed)["data"];
  EXPECT_EQ((*parsed)["message"].stringValue(), "登录成功");
  EXPECT_TRUE(data["kuser"]["headImg"].isNull());
  // A null member is stored, not dropped: the key is present and its value is null.
  EXPECT_TRUE(data["kuser"].contains("headImg"));
  EXPECT_EQ(data["kuser"]["id"].integerValue(), 17);
  EXPECT_EQ(data["cabinetList"][0]["lockerId"].stringValue(), "A01");
  EXPECT_TRUE(data["big"].isInteger());
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must be kept as an integer to
  // come back exact.
  EXPECT_EQ(data["big"].integerValue(), 9007199254740993);  // beyond double precision
  EXPECT_EQ(data["ratio"].doubleValue(), 1.5);
  EXPECT_EQ(data["emoji"].stringValue(), "😀");
  EXPECT_EQ(data["esc"].stringValue(), "a\"b\\c\n");
  // Keys come back in the order the text gave them, not sorted.
  EXPECT_EQ(parsed->asDictionary()->keys(), (std::vector<std::string>{"code", "message", "data"}));

  auto written = writeJSON(*parsed);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, text);  // compact, key order kept, Chinese not escaped
  auto again = parseJSON(*written);
  ASSERT_TRUE(again);
  // Parsing the written text gives a value equal to the first one, so nothing is lost in either
  // direction.
  EXPECT_EQ(*again, *parsed);
}

TEST(JSONTest, EscapedUnicodeIsDecoded) {
  auto parsed = parseJSON(R"(["\u4e2d\u6587", "\ud83d\ude00"])");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0].stringValue(), "中文");
  // A high and low surrogate escape pair join into one character beyond the basic plane.
  EXPECT_EQ((*parsed)[1].stringValue(), "😀");
}

TEST(JSONTest, InvalidInputGivesAnErrorNotACrash) {
  const struct {
    const char* name;
    std::string text;
    JSONErrorCode code;
  } cases[] = {
      {"empty", "", JSONErrorCode::InvalidText},
      {"html error page", "<html><body>502 Bad Gateway</body></html>", JSONErrorCode::InvalidText},
      {"truncated object", R"({"code":0,"message":"ok)", JSONErrorCode::InvalidText},
      {"trailing comma", "[1,2,]", JSONErrorCode::InvalidText},
      {"missing value", R"({"a":})", JSONErrorCode::InvalidText},
      {"trailing garbage", "{} x", JSONErrorCode::InvalidText},
      {"invalid utf-8", "[\"\xff\xfe\"]", JSONErrorCode::InvalidText},
      {"lone surrogate", R"(["\ud800"])", JSONErrorCode::InvalidText},
      {"control character in string", "[\"a\x01\"]", JSONErrorCode::InvalidText},
      {"nested too deep", std::string(100000, '['), JSONErrorCode::InvalidText},
      {"deep but closed", std::string(600, '[') + std::string(600, ']'), JSONErrorCode::InvalidText},
      {"fragment", "\"just text\"", JSONErrorCode::NotAContainer},
      {"null fragment", "null", JSONErrorCode::NotAContainer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseJSON(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().domain(), JSONErrorDomain);
    EXPECT_EQ(parsed.error().code(), static_cast<std::int64_t>(c.code));
    EXPECT_FALSE(parsed.error().localizedDescription().empty());
    // Reading the value out of a failed result throws.
    EXPECT_THROW(parsed.value(), std::exception);
  }
}

// Units of a UTF-16 or UTF-32 text as bytes of the given order.
template <class Units>
std::string bytesOf(const Units& units, bool bigEndian) {
  // This is the number of bytes per unit: 2 for char16_t, 4 for char32_t.
  constexpr std::size_t size = sizeof(typename Units::value_type);
  std::string out;
  for (auto unit : units) {
    for (std::size_t i = 0; i < size; ++i) {
      // Little-endian takes the low byte first: unit 0x1234 gives 0x34 0x12, and big-endian gives
      // 0x12 0x34.
      const std::size_t shift = 8 * (bigEndian ? size - 1 - i : i);
      out.push_back(static_cast<char>((static_cast<std::uint32_t>(unit) >> shift) & 0xff));
    }
  }
  return out;
}

TEST(JSONTest, ReadsUtf16AndUtf32ByMarkOrByTheirZeroBytes) {
  // The leading space means the first character is not a bracket. Without a mark, the form has to
  // be told apart by where the zero bytes fall.
  const std::u16string utf16 = u" {\"a\":\"中文😀\",\"b\":[1,null]}";
  const std::u32string utf32 = U" {\"a\":\"中文😀\",\"b\":[1,null]}";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"utf-16le", bytesOf(utf16, false)},
      {"utf-16be", bytesOf(utf16, true)},
      {"utf-16le with mark", bytesOf(u"\ufeff" + utf16, false)},
      {"utf-16be with mark", bytesOf(u"\ufeff" + utf16, true)},
      {"utf-32le", bytesOf(utf32, false)},
      {"utf-32be", bytesOf(utf32, true)},
      {"utf-32le with mark", bytesOf(U"\ufeff" + utf32, false)},
      {"utf-32be with mark", bytesOf(U"\ufeff" + utf32, true)},
      {"utf-8 with mark", "\xEF\xBB\xBF {\"a\":\"中文😀\",\"b\":[1,null]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseJSON(c.text);
    ASSERT_TRUE(parsed) << parsed.error().localizedDescription();
    EXPECT_EQ((*parsed)["a"].stringValue(), "中文😀");
    EXPECT_EQ((*parsed)["b"][0].integerValue(), 1);
    EXPECT_TRUE((*parsed)["b"][1].isNull());
  }

  JSONReadOptions fragments;
  fragments.allowFragments = true;
  // A one-character fragment is only two bytes, "7" followed by a zero, and it is still read as
  // UTF-16.
  auto one = parseJSON(bytesOf(std::u16string(u"7"), false), fragments);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->integerValue(), 7);
  // The same holds for two units in big-endian order.
  auto two = parseJSON(bytesOf(std::u16string(u"12"), true), fragments);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->integerValue(), 12);
}

TEST(JSONTest, BadUtf16AndUtf32UnitsAreRefused) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"utf-16 lone high surrogate", bytesOf(std::u16string(u"[\"") + char16_t(0xD83D) + u"\"]", false)},
      {"utf-16 lone low surrogate", bytesOf(std::u16string(u"[\"") + char16_t(0xDE00) + u"\"]", true)},
      {"utf-16 high surrogate at the end", bytesOf(std::u16string(u"[1]") + char16_t(0xD83D), false)},
      {"utf-16 cut in a unit", bytesOf(std::u16string(u"[1]"), false) + "x"},
      {"utf-32 past U+10FFFF", bytesOf(std::u32string(U"[\"") + char32_t(0x110000) + U"\"]", false)},
      {"utf-32 surrogate", bytesOf(std::u32string(U"[\"") + char32_t(0xD800) + U"\"]", true)},
      {"utf-32 cut in a unit", bytesOf(std::u32string(U"[1]"), true) + "xy"},
      {"utf-16 nul inside", bytesOf(std::u16string(u"[\"a") + char16_t(0) + u"\"]", false)},
  };
  // Each row holds one bad unit or a torn last unit, and each is refused as InvalidText.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parseJSON(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().domain(), JSONErrorDomain);
    EXPECT_EQ(parsed.error().code(), static_cast<std::int64_t>(JSONErrorCode::InvalidText));
  }
}

TEST(JSONTest, FragmentsAndDepthFollowTheOptions) {
  JSONReadOptions options;
  options.allowFragments = true;
  auto scalar = parseJSON("12.5", options);
  ASSERT_TRUE(scalar);
  EXPECT_EQ(scalar->doubleValue(), 12.5);
  auto null = parseJSON(" null ", options);
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->isNull());

  options.maxDepth = 2;
  // maxDepth counts nested containers: two levels pass, and a third is refused.
  EXPECT_TRUE(parseJSON("[[1]]", options));
  EXPECT_FALSE(parseJSON("[[[1]]]", options));
}

TEST(JSONTest, WritesPrettyOrCompact) {
  Value v = Value::dictionary({{"b", Value::array({1, nullptr})}, {"a", "中"}});
  // Keys are written in insertion order, b before a, and the non-ASCII text is not escaped.
  EXPECT_EQ(*writeJSON(v), R"({"b":[1,null],"a":"中"})");
  JSONWriteOptions pretty;
  pretty.pretty = true;
  // Pretty output indents by two spaces, puts each element on its own line and writes a space
  // after each colon.
  EXPECT_EQ(*writeJSON(v, pretty), "{\n  \"b\": [\n    1,\n    null\n  ],\n  \"a\": \"中\"\n}");
}

TEST(JSONTest, ValuesWithoutAJSONFormAreRefused) {
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"data", Value::array({Value(Bytes{1, 2})})},
      {"date", Value::dictionary({{"when", Value(Date{})}})},
      {"nan", Value::array({std::nan("")})},
      {"infinity", Value::array({HUGE_VAL})},
  };
  // Data, dates, NaN and infinity have no JSON form. writeJSON refuses them with InvalidValue, and
  // isValidJSONObject agrees.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = writeJSON(c.value);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), static_cast<std::int64_t>(JSONErrorCode::InvalidValue));
    EXPECT_FALSE(isValidJSONObject(c.value));
  }
  EXPECT_TRUE(isValidJSONObject(Value::dictionary({{"a", nullptr}})));
  // isValidJSONObject wants a container at the top, yet writeJSON still writes a bare scalar.
  EXPECT_FALSE(isValidJSONObject(Value("scalar")));
  EXPECT_TRUE(writeJSON(Value("scalar")));
}

}  // namespace
}  // namespace platform::base
