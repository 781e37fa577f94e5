#pragma once

// Conversion between UTF-8 text and the byte encodings that servers, form
// bodies and barcodes use. Pure functions: any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

// String encodings. The numbers of the first ones are the phone platform's
// numbering, which stored settings and request properties carry.
enum class Encoding : std::uint64_t {
  ASCII = 1,
  EUCJP = 3,
  UTF8 = 4,
  ISOLatin1 = 5,
  ShiftJIS = 8,
  ISOLatin2 = 9,
  UTF16 = 10,  // with a byte-order mark when encoding; detects one when decoding
  WindowsCP1251 = 11,
  WindowsCP1252 = 12,
  WindowsCP1253 = 13,
  WindowsCP1254 = 14,
  WindowsCP1250 = 15,
  ISO2022JP = 21,
  MacRoman = 30,
  UTF16BE = 0x90000100,
  UTF16LE = 0x94000100,
  UTF32 = 0x8c000100,
  UTF32BE = 0x98000100,
  UTF32LE = 0x9c000100,
  GB18030 = 0x80000632,
  GBK = 0x80000631,
  GB2312 = 0x80000930,  // EUC-CN
  Big5 = 0x80000a03,
  EUCKR = 0x80000940,
};

// Any other character set ICU converts (KOI8-R, windows-1256, ISO-8859-5,
// ...) gets a number from kIcuEncodingBase up, made by
// encodingFromIanaCharsetName(): stable while the process runs, not meant to
// be stored.
inline constexpr std::uint64_t kIcuEncodingBase = 0xC1000000;

// The bytes of UTF-8 `text` in `encoding`; nullopt when the text is not
// valid UTF-8 or a character has no representation there.
std::optional<std::vector<std::uint8_t>> encodeText(std::string_view text, Encoding encoding);

// Whether encodeText() would succeed.
bool canEncode(std::string_view text, Encoding encoding);

// The UTF-8 text of `bytes` read in `encoding`; nullopt for bytes that are
// invalid or unmapped in that encoding (never a replacement character, never
// a crash). ISO Latin 1 reads every byte.
std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes, Encoding encoding);
std::optional<std::string> decodeText(std::string_view bytes, Encoding encoding);

// The IANA charset name, in lower case as the phone platform writes it
// ("utf-8", "iso-8859-1", "shift_jis", "gbk", ...).
std::string ianaCharsetName(Encoding encoding);

// The encoding an IANA charset name or alias stands for (case-insensitive,
// "utf8", "latin1", "gb2312", "x-sjis", "koi8-r" ...): one of the named ones
// above, else any converter ICU has; nullopt when ICU does not know it.
std::optional<Encoding> encodingFromIanaCharsetName(std::string_view name);

}  // namespace platform::base
