/*
 * Tests matchesPattern, which must match the whole string, leave the error text empty on success,
 * and return false with an error for a bad pattern. Also tests containsPattern, which finds a
 * substring.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/regex.h"

namespace platform::base {
namespace {

TEST(RegexTest, WholeStringPredicate) {
  // Trace: 11 digits match, while 10 or 12 fail the anchored \d{8}. A 4 after the leading 1 fits
  // no alternative. Elsewhere, "." stops at a newline.
  const char* mobile = "^1(3[0-9]|5[0-35-9]|8[025-9])\\d{8}$";
  const struct {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"13812345678", mobile, true},
      {"1381234567", mobile, false},
      {"138123456789", mobile, false},
      {"14812345678", mobile, false},
      {"abc", "b", false},  // whole-string: a substring is not enough
      {"abc", "a.c", true},
      {"中文", "\\p{Han}+", true},
      {"中文a", "\\p{Han}+", false},
      {"", "a*", true},
      {"a\nb", "a.b", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(matchesPattern(c.text, c.pattern, &error), c.matches) << c.text << " ~ " << c.pattern;
    EXPECT_TRUE(error.empty()) << error;
  }
  EXPECT_TRUE(containsPattern("abc", "b"));
}

TEST(RegexTest, BadPatternIsFalseWithError) {
  for (const char* pattern : {"(", "[a-", "*a", "a{2,1}"}) {
    std::string error;
    EXPECT_FALSE(matchesPattern("a", pattern, &error)) << pattern;
    EXPECT_FALSE(error.empty()) << pattern;
  }
  EXPECT_FALSE(matchesPattern("a", "("));  // no error slot: still no crash
}

}  // namespace
}  // namespace platform::base
