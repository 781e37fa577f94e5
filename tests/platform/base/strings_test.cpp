#include <gtest/gtest.h>

#include <string>

#include "platform/base/strings.h"

namespace platform::base {
namespace {

// "😀" is one character outside the BMP: 4 UTF-8 bytes, 2 UTF-16 units.
const std::string kEmoji = "\xF0\x9F\x98\x80";

TEST(Utf16Test, LengthsCountCodeUnits) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t units;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"chinese", "中文字", 3},
      {"emoji", kEmoji, 2},
      {"mixed", "a" + kEmoji + "中", 4},
      {"invalid_bytes_count_one_each", "a\xFF\xFE", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.name;
}

TEST(Utf16Test, RangesNeverSplitSurrogatePairs) {
  const std::string text = "a" + kEmoji + "b";  // units: a=0, emoji=1..2, b=3
  struct Case {
    const char* name;
    std::size_t start, length;
    std::string expected;
  } cases[] = {
      {"whole", 0, 4, text},
      {"prefix_before_pair", 0, 1, "a"},
      {"prefix_cutting_pair_drops_it", 0, 2, "a"},
      {"prefix_after_pair", 0, 3, "a" + kEmoji},
      {"start_inside_pair_moves_past", 2, 2, "b"},
      {"beyond_end_clamped", 3, 100, "b"},
      {"start_past_end", 9, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Substring(text, c.start, c.length), c.expected) << c.name;
  EXPECT_EQ(utf16Prefix("中文输入法", 3), "中文输");
}

TEST(Utf16Test, ReplaceRangeAsATextFieldDoes) {
  EXPECT_EQ(utf16ReplaceRange("abc", 1, 1, "X"), "aXc");
  EXPECT_EQ(utf16ReplaceRange("abc", 3, 0, "d"), "abcd");
  EXPECT_EQ(utf16ReplaceRange("中文", 1, 1, ""), "中");
  // Deleting half of an emoji deletes all of it.
  EXPECT_EQ(utf16ReplaceRange("a" + kEmoji, 2, 1, ""), "a");
  EXPECT_EQ(utf16ReplaceRange("ab", 7, 3, "c"), "abc");
}

TEST(StringsTest, TrimSplitJoinReplace) {
  EXPECT_EQ(trim(" \t\n 中 文 \r\n\u3000"), "中 文");
  EXPECT_EQ(trim(" \n "), "");
  EXPECT_EQ(trimWhitespace(" \tab\n "), "ab\n");
  EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(split("1-2-3", "-").size(), 3u);
  EXPECT_EQ(join({"a", "b", "c"}, "/"), "a/b/c");
  EXPECT_EQ(replaceAll("010-1234-5678", "-", ""), "01012345678");
  EXPECT_EQ(replaceAll("aaa", "", "x"), "aaa");
  EXPECT_EQ(toUpper("straße ä"), "STRASSE Ä");
  EXPECT_EQ(toLower("ÄBC"), "äbc");
  EXPECT_TRUE(equalsIgnoringAsciiCase("Content-Type", "content-type"));
}

TEST(StringsTest, LenientAndStrictNumbers) {
  struct Case {
    const char* text;
    long long value;
  } lenient[] = {{"42", 42}, {"  -7abc", -7}, {"+3", 3}, {"abc", 0}, {"", 0}, {"99999999999999999999", LLONG_MAX}};
  for (const auto& c : lenient) EXPECT_EQ(longLongValue(c.text), c.value) << c.text;
  EXPECT_EQ(intValue("99999999999"), INT_MAX);
  EXPECT_DOUBLE_EQ(doubleValue(" 3.5e2km"), 350.0);
  EXPECT_DOUBLE_EQ(doubleValue("0.25"), 0.25);
  EXPECT_DOUBLE_EQ(doubleValue("x1"), 0.0);
  EXPECT_TRUE(boolValue("YES"));
  EXPECT_TRUE(boolValue(" 007"));
  EXPECT_FALSE(boolValue("no"));
  EXPECT_FALSE(boolValue("000"));
  EXPECT_EQ(parseInteger("138"), 138);
  EXPECT_EQ(parseInteger("-5"), -5);
  EXPECT_FALSE(parseInteger("1a"));
  EXPECT_FALSE(parseInteger(" 1"));
  EXPECT_FALSE(parseInteger(""));
  EXPECT_FALSE(parseInteger("99999999999999999999"));
  EXPECT_EQ(parseDouble("1.5"), 1.5);
  EXPECT_FALSE(parseDouble("1.5x"));
}

struct Described {
  std::string description() const { return "<described>"; }
};

TEST(FormatStringTest, PrintfConversionsAndObjects) {
  EXPECT_EQ(formatString("错误代码：%d", 5), "错误代码：5");
  EXPECT_EQ(formatString("%@=%@%@", std::string("k"), "v", "&"), "k=v&");
  EXPECT_EQ(formatString("%02x%02X", 10, 255u), "0aFF");
  EXPECT_EQ(formatString("%ld/%lld/%lu", 1L, -2LL, 3UL), "1/-2/3");
  EXPECT_EQ(formatString("%1f公里", 2.5), "2.500000公里");
  EXPECT_EQ(formatString("%.2f%%", 12.345), "12.35%");
  EXPECT_EQ(formatString("%5s|%-5@|", "ab", "中"), "   ab|中    |");
  EXPECT_EQ(formatString("%@", Described{}), "<described>");
  EXPECT_EQ(formatString("%@", std::shared_ptr<Described>()), "(null)");
  EXPECT_EQ(formatString("%@ %@", 7, 0.1), "7 0.1");
  EXPECT_EQ(formatString("%2$@ %1$@", "a", "b"), "b a");
  EXPECT_EQ(formatString("%c", 'x'), "x");
  // A mismatched or missing argument is converted or skipped, never misread.
  EXPECT_EQ(formatString("%d", 2.9), "2");
  EXPECT_EQ(formatString("%s", 12), "12");
  EXPECT_EQ(formatString("%d and %d", 1), "1 and ");
  EXPECT_EQ(formatString("100%"), "100%");
}

}  // namespace
}  // namespace platform::base
