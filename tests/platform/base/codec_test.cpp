/*
 * Tests base64 encoding and decoding, both strict and lenient, against the RFC 4648 vectors,
 * including line wrapping; MD5 and SHA-1 hex digests against known values; and the form and
 * uniqueness of random UUID strings.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/digest_hex.h"
#include "platform/base/regex.h"
#include "platform/base/uuid.h"
#include "tests/support/bytes.h"

namespace platform::base {
namespace {

using courier::testing::bytes;

TEST(Base64Test, Rfc4648VectorsAndWrapping) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  // Each vector must round-trip: it encodes to the given text, and both decoders restore the plain
  // bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(std::string_view(c.plain)), c.encoded) << c.plain;
    EXPECT_EQ(base64Decode(c.encoded), bytes(c.plain)) << c.plain;
    EXPECT_EQ(base64DecodeLenient(c.encoded), bytes(c.plain)) << c.plain;
  }
  // Width 8: ten bytes give one full line, a break, then the padded rest.
  EXPECT_EQ(base64Encode(std::string_view("0123456789"), 8), "MDEyMzQ1\r\nNjc4OQ==");
  // A line ending exactly on the last full group still gets its break.
  EXPECT_EQ(base64Encode(std::string_view("012345"), 8), "MDEyMzQ1\r\n");
  EXPECT_EQ(base64Encode(std::string_view("012345"), 3), "MDEyMzQ1");  // width below 4: no breaks
}

// The lenient decoder skips whitespace and drops a lone trailing sextet. The strict decoder
// accepts CRLF breaks but refuses a wrong length, stray characters, spaces, misplaced or excess
// padding, and padding whose spare bits are not zero.
TEST(Base64Test, LenientSkipsNoiseStrictRefusesIt) {
  EXPECT_EQ(base64DecodeLenient("Zm9v\r\nYm F y"), bytes("foobar"));
  EXPECT_EQ(base64DecodeLenient("Zm9vY"), bytes("foo"));  // lone trailing sextet dropped
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), bytes("foobar"));
  for (const char* bad : {"Zm9", "Zm9v!", "Zg=", "Zh==", "====", "Z===", "Zm 9v"}) {
    EXPECT_FALSE(base64Decode(bad)) << bad;
  }
}

TEST(DigestHexTest, Md5AndSha1) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // For upper case, only the 32-character length is checked here.
  EXPECT_EQ(md5Hex("http://example.com/a.png", HexCase::Upper).size(), 32u);
  // Non-ASCII text is hashed as its bytes in the source's encoding.
  EXPECT_EQ(md5Hex("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
  EXPECT_EQ(md5Hex(bytes("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1Hex("abc", HexCase::Upper), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// Fifty strings must each be in upper-case form, with version 4 in the third group and 8, 9, A or
// B starting the fourth, and all fifty must differ.
TEST(UuidTest, RandomVersion4InCanonicalForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string uuid = makeUuidString();
    EXPECT_TRUE(matchesPattern(uuid, "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace platform::base
