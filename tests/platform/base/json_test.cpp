#include "platform/base/json.h"

#include <gtest/gtest.h>

#include "tests/platform/base/value_printer.h"

#include <cmath>

namespace platform::base {
namespace {

TEST(JSONTest, RoundTripKeepsChineseTextNullsOrderAndNumbers) {
  const std::string text =
      R"({"code":0,"message":"登录成功","data":{"kuser":{"id":17,"nickName":"快递员小李","headImg":null},)"
      R"("cabinetList":[{"lockerId":"A01","maxBoxCount":3,"yx":"116.40,39.90"}],)"
      R"("ratio":1.5,"big":9007199254740993,"neg":-42,"ok":true,"emoji":"😀","esc":"a\"b\\c\n"}})";
  auto parsed = parseJSON(text);
  ASSERT_TRUE(parsed) << parsed.error().description();
  const Value& data = (*parsed)["data"];
  EXPECT_EQ((*parsed)["message"].stringValue(), "登录成功");
  EXPECT_TRUE(data["kuser"]["headImg"].isNull());
  EXPECT_TRUE(data["kuser"].contains("headImg"));
  EXPECT_EQ(data["kuser"]["id"].integerValue(), 17);
  EXPECT_EQ(data["cabinetList"][0]["lockerId"].stringValue(), "A01");
  EXPECT_TRUE(data["big"].isInteger());
  EXPECT_EQ(data["big"].integerValue(), 9007199254740993);  // beyond double precision
  EXPECT_EQ(data["ratio"].doubleValue(), 1.5);
  EXPECT_EQ(data["emoji"].stringValue(), "😀");
  EXPECT_EQ(data["esc"].stringValue(), "a\"b\\c\n");
  EXPECT_EQ(parsed->asDictionary()->keys(), (std::vector<std::string>{"code", "message", "data"}));

  auto written = writeJSON(*parsed);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, text);  // compact, key order kept, Chinese not escaped
  auto again = parseJSON(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *parsed);
}

TEST(JSONTest, EscapedUnicodeIsDecoded) {
  auto parsed = parseJSON(R"(["\u4e2d\u6587", "\ud83d\ude00"])");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0].stringValue(), "中文");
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
    EXPECT_THROW(parsed.value(), std::exception);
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
  EXPECT_TRUE(parseJSON("[[1]]", options));
  EXPECT_FALSE(parseJSON("[[[1]]]", options));
}

TEST(JSONTest, WritesPrettyOrCompact) {
  Value v = Value::dictionary({{"b", Value::array({1, nullptr})}, {"a", "中"}});
  EXPECT_EQ(*writeJSON(v), R"({"b":[1,null],"a":"中"})");
  JSONWriteOptions pretty;
  pretty.pretty = true;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = writeJSON(c.value);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), static_cast<std::int64_t>(JSONErrorCode::InvalidValue));
    EXPECT_FALSE(isValidJSONObject(c.value));
  }
  EXPECT_TRUE(isValidJSONObject(Value::dictionary({{"a", nullptr}})));
  EXPECT_FALSE(isValidJSONObject(Value("scalar")));
  EXPECT_TRUE(writeJSON(Value("scalar")));
}

}  // namespace
}  // namespace platform::base
