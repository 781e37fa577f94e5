/*
 * Checks text conversion between UTF-8 strings and byte encodings. It covers fixed byte pairs in
 * both directions, refusal of bad or unmappable input, IANA charset names, and encodings looked up
 * by name through ICU. decodeText and encodeText give empty results on failure rather than partial
 * text. The name lookup's result is fed straight back into both calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/encoding.h"
#include "tests/support/bytes.h"

namespace platform::base {
namespace {

using courier::testing::bytes;

// One encoding, with a UTF-8 text and the exact bytes it must become and come back from.
struct RoundTrip {
  const char* name;
  Encoding encoding;
  std::string text;
  std::string encoded;
};

TEST(EncodingTest, KnownBytesBothWays) {
  // The UTF-16 rows pass the byte length 4 because their bytes hold a zero, which would end a
  // plain C string. "\x00" "A" is split so the escape does not swallow the A as a further hex
  // digit.
  const RoundTrip cases[] = {
      {"utf8", Encoding::UTF8, "中文", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"latin1", Encoding::ISOLatin1, "café", "caf\xE9"},
      {"ascii", Encoding::ASCII, "plain", "plain"},
      {"gbk", Encoding::GBK, "中文", "\xD6\xD0\xCE\xC4"},
      {"gb18030", Encoding::GB18030, "中文", "\xD6\xD0\xCE\xC4"},
      {"big5", Encoding::Big5, "中文", "\xA4\xA4\xA4\xE5"},
      {"shift_jis", Encoding::ShiftJIS, "日本", "\x93\xFA\x96\x7B"},
      {"utf16le", Encoding::UTF16LE, "A中", std::string("A\x00\x2D\x4E", 4)},
      {"utf16be", Encoding::UTF16BE, "A中", std::string("\x00" "A\x4E\x2D", 4)},
  };
  for (const auto& c : cases) {
    // Both directions are checked for every row, so a pair that only decodes correctly still
    // fails.
    EXPECT_EQ(encodeText(c.text, c.encoding), bytes(c.encoded)) << c.name;
    EXPECT_EQ(decodeText(c.encoded, c.encoding), c.text) << c.name;
  }
}

TEST(EncodingTest, InvalidOrUnmappableGivesNoValue) {
  EXPECT_FALSE(decodeText("\xFF\xFE\xFD", Encoding::UTF8));
  EXPECT_FALSE(decodeText("\xC3", Encoding::UTF8));  // truncated sequence
  EXPECT_FALSE(decodeText("caf\xE9", Encoding::ASCII));
  EXPECT_FALSE(decodeText("\xD6", Encoding::GBK));  // half a character
  // A single byte cannot make a whole UTF-16 unit, so it is refused.
  EXPECT_FALSE(decodeText(std::string("\x00", 1), Encoding::UTF16LE));
  EXPECT_FALSE(encodeText("中文", Encoding::ISOLatin1));
  // encodeText expects UTF-8 input and fails on input that is not UTF-8.
  EXPECT_FALSE(encodeText("\xFF", Encoding::GBK));  // input not UTF-8
  EXPECT_FALSE(canEncode("中文", Encoding::ASCII));
  // canEncode answers per target set: the Han characters exist in Shift_JIS, but the Hangul text
  // does not.
  EXPECT_TRUE(canEncode("中文", Encoding::ShiftJIS));
  EXPECT_FALSE(canEncode("한국어", Encoding::ShiftJIS));
  // Every byte is a Latin 1 character, so a Latin 1 reading always succeeds.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_TRUE(decodeText(all, Encoding::ISOLatin1));
}

TEST(EncodingTest, IanaNames) {
  EXPECT_EQ(ianaCharsetName(Encoding::UTF8), "utf-8");
  EXPECT_EQ(ianaCharsetName(Encoding::ISOLatin1), "iso-8859-1");
  struct Case {
    const char* name;
    std::optional<Encoding> encoding;
  } cases[] = {
      {"utf-8", Encoding::UTF8},     {"UTF8", Encoding::UTF8},          {" Utf-8 ", Encoding::UTF8},
      {"latin1", Encoding::ISOLatin1}, {"ISO-8859-1", Encoding::ISOLatin1}, {"gbk", Encoding::GBK},
      {"GB2312", Encoding::GB2312},  {"Shift_JIS", Encoding::ShiftJIS}, {"big5", Encoding::Big5},
      {"no-such-charset", std::nullopt}, {"", std::nullopt},
  };
  // Lookup ignores case and surrounding spaces and accepts the name without its dash. Unknown and
  // empty names give no encoding.
  for (const auto& c : cases) EXPECT_EQ(encodingFromIanaCharsetName(c.name), c.encoding) << c.name;
}

// Character sets outside the named list are read through whatever ICU has.
TEST(EncodingTest, AnyCharacterSetICUConverts) {
  const struct {
    const char* name;
    std::string bytes;
    const char* text;
    const char* iana;
  } cases[] = {
      {"KOI8-R", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет", "koi8-r"},
      {"windows-1256", "\xc7\xe1\xd3\xe1\xc7\xe3", "السلام", "windows-1256"},
      {"iso-8859-7", "\xe1\xe2\xe3", "αβγ", "iso-8859-7"},
      {"cp866", "\x8f\xe0\xa8", "При", "ibm866"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto encoding = encodingFromIanaCharsetName(c.name);
    ASSERT_TRUE(encoding);
    // Encodings found through ICU get values at or above kIcuEncodingBase, apart from the named
    // ones.
    EXPECT_GE(static_cast<std::uint64_t>(*encoding), kIcuEncodingBase);
    EXPECT_EQ(decodeText(c.bytes, *encoding), c.text);
    auto encoded = encodeText(c.text, *encoding);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(std::string(encoded->begin(), encoded->end()), c.bytes);
    EXPECT_EQ(ianaCharsetName(*encoding), c.iana);
    // The name written back may differ from the one looked up (cp866 comes back as ibm866), yet it
    // still finds the same encoding.
    EXPECT_EQ(encodingFromIanaCharsetName(ianaCharsetName(*encoding)), encoding);
  }
  // A value past the base that ICU never handed out has an empty name and cannot decode anything.
  EXPECT_EQ(ianaCharsetName(static_cast<Encoding>(kIcuEncodingBase + 100000)), "");
  EXPECT_FALSE(decodeText("x", static_cast<Encoding>(kIcuEncodingBase + 100000)));
}

}  // namespace
}  // namespace platform::base
