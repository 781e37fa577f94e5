/*
 * Converts between UTF-8 and other encodings through ICU converters. A fixed table maps each named
 * Encoding to its ICU converter name and lower-case IANA name; an Encoding at or above
 * kIcuEncodingBase is instead an index into ICU's list of available converters. Both directions
 * open a fresh converter set to stop at the first bad or unmappable sequence, measure the output
 * with a preflight call, then reset it and convert into a buffer of that size.
 * encodingFromIanaCharsetName() produces the ICU-index values and ianaCharsetName() reads them
 * back.
 */
#include "platform/base/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/base/strings.h"

namespace platform::base {
namespace {

struct EncodingName {
  Encoding encoding;
  const char* icuName;
  const char* ianaName;
};

// The IANA names are lower case, which the exact comparison in encodingFromIanaCharsetName()
// relies on after lowering its input.
const EncodingName kEncodings[] = {
    {Encoding::UTF8, "UTF-8", "utf-8"},
    {Encoding::ASCII, "US-ASCII", "us-ascii"},
    {Encoding::ISOLatin1, "ISO-8859-1", "iso-8859-1"},
    {Encoding::EUCJP, "EUC-JP", "euc-jp"},
    {Encoding::ShiftJIS, "Shift_JIS", "shift_jis"},
    {Encoding::ISOLatin2, "ISO-8859-2", "iso-8859-2"},
    {Encoding::UTF16, "UTF-16", "utf-16"},
    {Encoding::WindowsCP1251, "windows-1251", "windows-1251"},
    {Encoding::WindowsCP1252, "windows-1252", "windows-1252"},
    {Encoding::WindowsCP1253, "windows-1253", "windows-1253"},
    {Encoding::WindowsCP1254, "windows-1254", "windows-1254"},
    {Encoding::WindowsCP1250, "windows-1250", "windows-1250"},
    {Encoding::ISO2022JP, "ISO-2022-JP", "iso-2022-jp"},
    {Encoding::MacRoman, "macintosh", "macintosh"},
    {Encoding::UTF16BE, "UTF-16BE", "utf-16be"},
    {Encoding::UTF16LE, "UTF-16LE", "utf-16le"},
    {Encoding::UTF32, "UTF-32", "utf-32"},
    {Encoding::UTF32BE, "UTF-32BE", "utf-32be"},
    {Encoding::UTF32LE, "UTF-32LE", "utf-32le"},
    {Encoding::GB18030, "GB18030", "gb18030"},
    {Encoding::GBK, "GBK", "gbk"},
    {Encoding::GB2312, "GB2312", "gb2312"},
    {Encoding::Big5, "Big5", "big5"},
    {Encoding::EUCKR, "EUC-KR", "euc-kr"},
};

// A linear scan of the table; nullptr for any value outside it, which sends callers on to
// icuOnlyName().
const EncodingName* find(Encoding encoding) {
  for (const auto& e : kEncodings) {
    if (e.encoding == encoding) return &e;
  }
  return nullptr;
}

// ICU's converter name of an encoding numbered from kIcuEncodingBase.
const char* icuOnlyName(Encoding encoding) {
  const auto value = static_cast<std::uint64_t>(encoding);
  if (value < kIcuEncodingBase) return nullptr;
  const std::uint64_t index = value - kIcuEncodingBase;
  // An index past ICU's converter count gives nullptr instead of a read out of range;
  // kIcuEncodingBase + 3, for example, names ICU's fourth available converter.
  if (index >= static_cast<std::uint64_t>(ucnv_countAvailable())) return nullptr;
  return ucnv_getAvailableName(static_cast<std::int32_t>(index));
}

const char* icuNameOf(Encoding encoding) {
  if (const EncodingName* name = find(encoding)) return name->icuName;
  return icuOnlyName(encoding);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first unmappable or invalid sequence instead
// of substituting.
Converter strictConverter(Encoding encoding) {
  const char* name = icuNameOf(encoding);
  if (name == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // Both callbacks are set so conversion fails rather than substitutes in either direction; a
  // failure in the first call carries through status to the check below.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeText(std::string_view text, Encoding encoding) {
  // Invalid UTF-8 is refused up front because fromUTF8 would otherwise replace bad bytes with
  // U+FFFD.
  if (!isValidUtf8(text)) return std::nullopt;
  // UTF-8 output is the input bytes themselves.
  if (encoding == Encoding::UTF8) return std::vector<std::uint8_t>(text.begin(), text.end());
  Converter converter = strictConverter(encoding);
  if (!converter) return std::nullopt;
  const auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // Preflight with no buffer: ICU reports the needed length with U_BUFFER_OVERFLOW_ERROR, which is
  // expected here; any other failure, such as an unmappable character, ends the call.
  const std::int32_t needed =
      ucnv_fromUChars(converter.get(), nullptr, 0, unicode.getBuffer(), unicode.length(), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  // The spare bytes give ICU room past the measured length for its NUL terminator; the vector is
  // then cut to the written length.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(needed) + 4);
  status = U_ZERO_ERROR;
  // The preflight may leave converter state behind, so it is reset before the real pass.
  ucnv_resetFromUnicode(converter.get());
  const std::int32_t written =
      ucnv_fromUChars(converter.get(), reinterpret_cast<char*>(out.data()), static_cast<std::int32_t>(out.size()),
                      unicode.getBuffer(), unicode.length(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Runs a full conversion and discards the bytes.
bool canEncode(std::string_view text, Encoding encoding) { return encodeText(text, encoding).has_value(); }

std::optional<std::string> decodeText(std::span<const std::uint8_t> bytes, Encoding encoding) {
  return decodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), encoding);
}

std::optional<std::string> decodeText(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::UTF8) {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  // Empty input decodes to empty text without opening a converter.
  if (bytes.empty()) return std::string();
  // The cap keeps the byte count, and the UChar count plus one built from it, inside int32_t,
  // which ICU's length arguments use.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  Converter converter = strictConverter(encoding);
  if (!converter) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const auto length = static_cast<std::int32_t>(bytes.size());
  const std::int32_t needed = ucnv_toUChars(converter.get(), nullptr, 0, bytes.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString unicode;
  // One extra UChar for ICU's terminator; getBuffer() returns null when it cannot provide the
  // space.
  UChar* buffer = unicode.getBuffer(needed + 1);
  if (buffer == nullptr) return std::nullopt;
  status = U_ZERO_ERROR;
  ucnv_resetToUnicode(converter.get());
  const std::int32_t written = ucnv_toUChars(converter.get(), buffer, needed + 1, bytes.data(), length, &status);
  // The buffer is released even on failure, with length 0, because a UnicodeString must not be
  // used while its buffer is open.
  unicode.releaseBuffer(U_SUCCESS(status) ? written : 0);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string ianaCharsetName(Encoding encoding) {
  if (const EncodingName* name = find(encoding)) return name->ianaName;
  const char* icuName = icuOnlyName(encoding);
  if (icuName == nullptr) return "";
  // MIME names are the ones servers write ("iso-8859-7", not "iso_8859-7:1987").
  for (const char* standard : {"MIME", "IANA"}) {
    // MIME is tried before IANA, with the ICU name itself as the last resort; each result is
    // lowered.
    UErrorCode status = U_ZERO_ERROR;
    const char* named = ucnv_getStandardName(icuName, standard, &status);
    if (U_SUCCESS(status) && named != nullptr) return asciiToLower(named);
  }
  return asciiToLower(icuName);
}

std::optional<Encoding> encodingFromIanaCharsetName(std::string_view name) {
  // Spaces and case are dropped first, so " UTF-8 " matches "utf-8".
  const std::string trimmed = asciiToLower(trim(name));
  if (trimmed.empty()) return std::nullopt;
  for (const auto& e : kEncodings) {
    if (trimmed == e.ianaName) return e.encoding;
  }
  // Aliases ("utf8", "latin1", "x-sjis", "cp936") resolve through ICU's alias
  // table to the same converter as one of ours.
  UErrorCode status = U_ZERO_ERROR;
  // Alias number 0 is ICU's canonical converter name for the alias, so two spellings of one
  // charset compare equal through it.
  const char* wanted = ucnv_getAlias(trimmed.c_str(), 0, &status);
  if (U_FAILURE(status) || wanted == nullptr) return std::nullopt;
  for (const auto& e : kEncodings) {
    UErrorCode s = U_ZERO_ERROR;
    const char* ours = ucnv_getAlias(e.icuName, 0, &s);
    if (U_SUCCESS(s) && ours != nullptr && std::string_view(ours) == wanted) return e.encoding;
  }
  // Charsets outside the table get an Encoding made from their position in ICU's available list,
  // which icuOnlyName() reads back.
  const std::int32_t count = ucnv_countAvailable();
  for (std::int32_t i = 0; i < count; ++i) {
    const char* available = ucnv_getAvailableName(i);
    if (available != nullptr && std::string_view(available) == wanted) {
      return static_cast<Encoding>(kIcuEncodingBase + static_cast<std::uint64_t>(i));
    }
  }
  return std::nullopt;
}

}  // namespace platform::base
