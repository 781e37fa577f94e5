// Header names in the response map: ordered without letter case, the way a
// per-character tolower in the "C" locale orders them, for any bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "http/nk_http_types.h"

namespace courier::http {
namespace {

bool referenceLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

TEST(HeaderNames, OrderMatchesTolowerForEveryBytePair) {
  NKCaseInsensitiveLess less;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      const std::string a(1, static_cast<char>(x));
      const std::string b(1, static_cast<char>(y));
      ASSERT_EQ(less(a, b), referenceLess(a, b)) << x << " " << y;
    }
  }
}

TEST(HeaderNames, OrderMatchesTolowerAcrossWordsAndPrefixes) {
  // Names longer than a word, differing before, at and after the eighth
  // byte, in case only, in non-ASCII bytes, and as prefixes of each other.
  const std::vector<std::string> names = {
      "",
      "Content-Type",
      "content-type",
      "Content-Length",
      "CONTENT-LENGTH",
      "Content-",
      "Content",
      "Content-Type-Extra",
      "Access-Control-Allow-Origin",
      "access-control-allow-ORIGIN",
      "Access-Control-Allow-Credentials",
      "X-\xc4nderung",
      "X-\xe4nderung",
      "X-[bracket]",
      "X-{brace}",
      "X-@at",
      "X-`tick",
      std::string("X-Nul\0Inside", 12),
      std::string("X-Nul\0inside", 12),
      "ETag",
      "Etag",
      "\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "\x80\x80\x80\x80\x80\x80\x80\x80" "a",
  };
  NKCaseInsensitiveLess less;
  for (const auto& a : names) {
    for (const auto& b : names) EXPECT_EQ(less(a, b), referenceLess(a, b)) << a << " | " << b;
  }
}

TEST(HeaderNames, MapJoinsNamesThatDifferOnlyInAsciiCase) {
  NKHeaderDictionary headers;
  headers.try_emplace("Content-Type", "text/html");
  EXPECT_FALSE(headers.try_emplace("CONTENT-TYPE", "other").second);
  EXPECT_TRUE(headers.try_emplace("X-\xc4", "upper").second);
  EXPECT_TRUE(headers.try_emplace("X-\xe4", "lower").second);
  EXPECT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers.find("content-type")->first, "Content-Type");
}

}  // namespace
}  // namespace courier::http
