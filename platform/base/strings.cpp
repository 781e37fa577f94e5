/*
 * Gives UTF-8 strings the operations a user interface that counts UTF-16 units needs, plus
 * trimming, splitting, case mapping, number reading and printf-style formatting. One decoder,
 * forEachCharacter, walks the bytes with ICU's U8_NEXT and passes each character's byte range and
 * UTF-16 width to a callback. byteOffset builds on it to turn unit offsets into byte offsets for
 * the substring, prefix and replace helpers. Number reading pairs a scanner that finds the numeric
 * prefix with a converter built on std::from_chars, wrapped by lenient and strict entry points.
 * formatStringWithArguments parses each conversion itself, then hands a rebuilt spec to snprintf
 * or pads text by UTF-16 width.
 */
#include "platform/base/strings.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::base {
namespace {

// One character of UTF-8 text: its byte range and its UTF-16 unit count. An
// invalid byte is a character of one unit.
struct Character {
  std::size_t begin;
  std::size_t end;
  std::size_t units;
  UChar32 codePoint;  // negative when invalid
};

// Calls visit once per character in byte order and stops as soon as it returns false. The byte
// pointer and the int32 length are the types ICU's U8_NEXT macro takes.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    // U8_NEXT moves i past one well-formed character, or past the bytes of a bad sequence, and
    // sets c negative in that case.
    U8_NEXT(s, i, length, c);
    // Only code points above U+FFFF need a surrogate pair; a negative c counts one unit, the width
    // of U+FFFD.
    const std::size_t units = (c >= 0x10000) ? 2 : 1;
    if (!visit(Character{static_cast<std::size_t>(begin), static_cast<std::size_t>(i), units, c})) return;
  }
}

// Byte offset of a UTF-16 offset; a position inside a surrogate pair moves
// to the pair's start (roundUp false) or end (roundUp true).
std::size_t byteOffset(std::string_view text, std::size_t unitOffset, bool roundUp) {
  // For "a😀b" (a at byte 0, the emoji at bytes 1..5, b at byte 5), unit offset 2 falls inside the
  // pair and gives byte 1 when rounding down or 5 when rounding up; offset 3 gives 5; any offset
  // past the last unit leaves result at text.size().
  std::size_t units = 0;
  std::size_t result = text.size();
  forEachCharacter(text, [&](const Character& c) {
    // The unit count is reached exactly at this character's start, which is a clean boundary.
    if (units >= unitOffset) {
      result = c.begin;
      return false;
    }
    if (units + c.units > unitOffset) {
      result = roundUp ? c.end : c.begin;
      return false;
    }
    units += c.units;
    return true;
  });
  return result;
}

// The c >= 0 test keeps invalid bytes from being trimmed, so they count as content.
bool isTrimmedCharacter(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

std::string_view trimWith(std::string_view text, bool (*shouldTrim)(UChar32)) {
  // first starts at text.size() to mean that no kept character has been seen yet; last is the end
  // of the latest kept one, so both ends are found in one pass. If every character is trimmed, or
  // the text is empty, first >= last and the result is empty.
  std::size_t first = text.size();
  std::size_t last = 0;
  forEachCharacter(text, [&](const Character& c) {
    if (!shouldTrim(c.codePoint)) {
      if (first == text.size()) first = c.begin;
      last = c.end;
    }
    return true;
  });
  if (first >= last) return {};
  return text.substr(first, last - first);
}

// Converts ICU's UTF-16 string back to UTF-8 for the std::string interface.
std::string icuToUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Skips only the six ASCII white-space bytes, unlike trim's Unicode set; the lenient number
// readers use it.
std::string_view skipSpaces(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  return text.substr(i);
}

// The leading "[+-]digits" of the text, or empty.
std::string_view leadingInteger(std::string_view text) {
  // A lone sign or no digits yields empty: "-12ab" gives "-12", "+x" gives "".
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digitsStart) return {};
  return text.substr(0, i);
}

// Converts an already scanned "[+-]digits" text. With saturate, values beyond long long clamp to
// LLONG_MIN or LLONG_MAX; without it, they give nullopt.
std::optional<long long> readInteger(std::string_view number, bool saturate) {
  if (number.empty()) return std::nullopt;
  const bool negative = number[0] == '-';
  // from_chars into an unsigned type takes no sign, so the sign is remembered and stripped.
  if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);
  if (number.empty() || number[0] < '0' || number[0] > '9') return std::nullopt;
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
  // Bytes left over after the digits make the reading fail.
  if (end != number.data() + number.size() && error == std::errc()) return std::nullopt;
  // A negative value may reach one more than LLONG_MAX, so "-9223372036854775808" is accepted
  // while "9223372036854775808" is out of range.
  const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
  if (error == std::errc::result_out_of_range || magnitude > limit) {
    if (!saturate) return std::nullopt;
    return negative ? LLONG_MIN : LLONG_MAX;
  }
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 converts to LLONG_MIN
  // without a signed overflow.
  if (negative) return static_cast<long long>(0 - magnitude);
  return static_cast<long long>(magnitude);
}

// The leading decimal number "[+-]digits[.digits][e[+-]digits]".
std::string_view leadingDecimal(std::string_view text) {
  // "3.5e2x" gives "3.5e2"; "3e" and "3e+" give "3", because an exponent is taken only when it has
  // digits; "." alone gives empty.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // digits counts integer and fraction digits together, so ".5" and "5." both qualify.
  std::size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t expStart = j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j > expStart) i = j;
  }
  return text.substr(0, i);
}

double readDecimal(std::string_view number) {
  // from_chars rejects a leading '+', so it is dropped here; from_chars reads a '-' itself.
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched; overflow is infinite, underflow zero.
    const bool negative = !number.empty() && number[0] == '-';
    const auto e = number.find_first_of("eE");
    // A negative exponent means the value underflowed, so "1e-400" gives 0.0; otherwise it
    // overflowed, so "-1e400" gives -HUGE_VAL.
    const bool tiny = e != std::string_view::npos && number.size() > e + 1 && number[e + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

}  // namespace

// ---- UTF-16 ----------------------------------------------------------------------

std::size_t utf16Length(std::string_view text) {
  // Sums each character's width, so "a😀" is 3 units.
  std::size_t units = 0;
  forEachCharacter(text, [&](const Character& c) {
    units += c.units;
    return true;
  });
  return units;
}

std::size_t utf8OffsetOfUtf16(std::string_view text, std::size_t utf16Offset) {
  // Rounding down moves an offset inside a surrogate pair to the pair's first byte.
  return byteOffset(text, utf16Offset, false);
}

std::string utf16Substring(std::string_view text, std::size_t start, std::size_t length) {
  // The start rounds up and the end rounds down, so a pair cut at either end is left out. With
  // "a😀b", start 2 and length 1 give begin 5 and end 5, hence an empty result.
  const std::size_t begin = byteOffset(text, start, true);
  // The default length is npos, so start + length would wrap; SIZE_MAX instead means "to the end",
  // which byteOffset maps to text.size().
  const std::size_t endUnits = length > SIZE_MAX - start ? SIZE_MAX : start + length;
  const std::size_t end = byteOffset(text, endUnits, false);
  // end <= begin when the range lies inside one pair or starts past the text.
  if (end <= begin) return {};
  return std::string(text.substr(begin, end - begin));
}

std::string utf16Prefix(std::string_view text, std::size_t length) { return utf16Substring(text, 0, length); }

std::string utf16ReplaceRange(std::string_view text, std::size_t location, std::size_t length,
                              std::string_view replacement) {
  // The rounding is the opposite of utf16Substring's: begin rounds down and end rounds up, so a
  // range touching a pair replaces the whole pair. In "a😀b", location 2 with length 0 gives bytes
  // 1..5 and replaces the emoji.
  const std::size_t begin = byteOffset(text, location, false);
  const std::size_t endUnits = length > SIZE_MAX - location ? SIZE_MAX : location + length;
  // The max keeps end from falling before begin, so no byte is copied twice.
  const std::size_t end = std::max(begin, byteOffset(text, endUnits, true));
  std::string out(text.substr(0, begin));
  out += replacement;
  out += text.substr(end);
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD is written.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 82 AC: 0xE0|2, then 0x80|0x02, then 0x80|0x2C.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isValidUtf8(std::string_view bytes) {
  // Stops at the first invalid character; empty input is valid.
  bool valid = true;
  forEachCharacter(bytes, [&](const Character& c) {
    valid = c.codePoint >= 0;
    return valid;
  });
  return valid;
}

std::string utf8WithReplacements(std::string_view in) {
  // Well-formed input is copied unchanged, which skips the byte loop.
  if (isValidUtf8(in)) return std::string(in);
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives
    // 2, 1110xxxx gives 3, 11110xxx gives 4; continuation bytes and bytes from 0xF8 up give 0.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length > 0 && i + length <= in.size() && isValidUtf8(in.substr(i, length))) {
      out.append(in.substr(i, length));
      i += length;
    } else {
      // Only one byte is consumed, so the bytes after a bad lead are examined again; a cut
      // "\xE2\x82" at the end becomes two U+FFFD.
      appendUtf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

// ---- trimming, splitting, joining -------------------------------------------------

std::string trim(std::string_view text) { return std::string(trimWith(text, isTrimmedCharacter)); }

std::string trimWhitespace(std::string_view text) {
  return std::string(trimWith(text, [](UChar32 c) {
    // Tab plus Unicode space separators (category Zs, such as U+00A0 and U+3000); CR and LF are
    // not Zs, so line ends stay.
    return c >= 0 && (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR);
  }));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  // Without this check, find("") would match at every position and never advance.
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    if (found == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, found - start));
    // Matching resumes after the separator, so matches never overlap; "a," with "," gives "a" and
    // "".
    start = found + separator.size();
  }
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty from would match at every position without advancing.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(from, start);
    if (found == std::string_view::npos) break;
    out += text.substr(start, found - start);
    out += to;
    // Matches are replaced left to right without overlap: "aaa" with "aa" replaced by "b" gives
    // "ba".
    start = found + from.size();
  }
  out += text.substr(start);
  return out;
}

// An empty part is always contained, since find("") returns 0.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// ---- case ----------------------------------------------------------------------------

std::string toLower(std::string_view text) {
  // The root locale gives language-neutral mappings, with no Turkish dotted I.
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  return icuToUtf8(s.toLower(icu::Locale::getRoot()));
}

std::string toUpper(std::string_view text) {
  // Full case mapping can change the length: "ß" becomes "SS".
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  return icuToUtf8(s.toUpper(icu::Locale::getRoot()));
}

std::string asciiToLower(std::string_view text) {
  std::string out(text);
  // Only bytes A-Z change; bytes at or above 0x80 never match, so UTF-8 sequences pass through
  // intact.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Texts of different byte lengths can never match, since only ASCII letters fold.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---- numbers -------------------------------------------------------------------------

int intValue(std::string_view text) {
  // Reads a long long, then clamps it: "3000000000" gives INT_MAX.
  const long long value = longLongValue(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

long long longLongValue(std::string_view text) {
  // " -42abc" gives -42; "abc" has no digits, so readInteger gives nullopt and the result is 0.
  return readInteger(leadingInteger(skipSpaces(text)), true).value_or(0);
}

double doubleValue(std::string_view text) {
  const std::string_view number = leadingDecimal(skipSpaces(text));
  if (number.empty()) return 0.0;
  return readDecimal(number);
}

bool boolValue(std::string_view text) {
  // "  -007" skips the sign and the zeros and stops at '7', giving true; "0" and "" run out of
  // characters and give false; "no" gives false.
  text = skipSpaces(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<long long> parseInteger(std::string_view text) {
  // The scan must cover the whole text, so " 5", "5 " and "+" fail; without saturation, an
  // out-of-range value gives nullopt.
  if (leadingInteger(text).size() != text.size()) return std::nullopt;
  return readInteger(text, false);
}

std::optional<double> parseDouble(std::string_view text) {
  const std::string_view number = leadingDecimal(text);
  // "1e" scans as "1" and fails the length check.
  if (number.empty() || number.size() != text.size()) return std::nullopt;
  return readDecimal(number);
}

// ---- formatting ----------------------------------------------------------------------

long long FormatArgument::asSigned() const {
  // Text and Pointer arguments fall to the default case and read as 0.
  switch (kind_) {
    case Kind::Signed:
      return signed_;
    case Kind::Unsigned:
      // An unsigned value above LLONG_MAX converts modulo 2^64 and reads as negative.
      return static_cast<long long>(unsigned_);
    case Kind::Floating:
      // 9.2e18 lies just under 2^63 (about 9.223e18), so every value converted below fits; 1e19
      // gives LLONG_MAX and NaN gives 0.
      if (std::isnan(floating_)) return 0;
      if (floating_ >= 9.2e18) return LLONG_MAX;
      if (floating_ <= -9.2e18) return LLONG_MIN;
      return static_cast<long long>(floating_);
    default:
      return 0;
  }
}

unsigned long long FormatArgument::asUnsigned() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<unsigned long long>(signed_);
    case Kind::Unsigned:
      return unsigned_;
    case Kind::Floating:
      // This goes through asSigned, so -1.0 reads as 2^64 - 1, just as a negative Signed value
      // does.
      return static_cast<unsigned long long>(asSigned());
    default:
      return 0;
  }
}

double FormatArgument::asDouble() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<double>(signed_);
    case Kind::Unsigned:
      return static_cast<double>(unsigned_);
    case Kind::Floating:
      return floating_;
    default:
      return 0.0;
  }
}

namespace {

// spec must hold exactly one conversion that matches value's type; the callers build it that way.
// A 128-byte buffer holds short results. snprintf returns the full length without the terminator,
// so a longer result is printed again into needed + 1 bytes, and the terminator is then cut off.
std::string printOne(const std::string& spec, auto value) {
  char small[128];
  const int needed = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), spec.c_str(), value);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

// Pads or cuts a text the way "%-10.3s" would, counting characters, not bytes.
std::string formatText(const std::string& text, bool leftAlign, int width, int precision) {
  // Both the precision cut and the width padding count UTF-16 units: "日本語" with precision 2 and
  // width 5 gives three spaces, then "日本".
  std::string body = text;
  if (precision >= 0) body = utf16Prefix(body, static_cast<std::size_t>(precision));
  const std::size_t length = utf16Length(body);
  if (width > 0 && length < static_cast<std::size_t>(width)) {
    const std::string pad(static_cast<std::size_t>(width) - length, ' ');
    return leftAlign ? body + pad : pad + body;
  }
  return body;
}

}  // namespace

std::string formatStringWithArguments(std::string_view format, const std::vector<FormatArgument>& arguments) {
  std::string out;
  std::size_t next = 0;
  // Hands out arguments in order; past the end it returns nullptr, and the conversion then prints
  // nothing.
  auto take = [&]() -> const FormatArgument* {
    return next < arguments.size() ? &arguments[next++] : nullptr;
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t start = i++;
    // "%%" prints one percent sign and uses no argument.
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Positional "%n$".
    std::size_t j = i;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    // Positions are 1-based; "%2$d" sets the cursor to index 1, and later plain conversions
    // continue from there.
    if (j > i && j < format.size() && format[j] == '$') {
      next = static_cast<std::size_t>(std::atoi(std::string(format.substr(i, j - i)).c_str())) - 1;
      i = j + 1;
    }
    std::string flags;
    while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
      // The apostrophe (digit grouping) is accepted but not passed to snprintf.
      if (format[i] != '\'') flags += format[i];
      ++i;
    }
    int width = -1;
    if (i < format.size() && format[i] == '*') {
      const FormatArgument* a = take();
      width = a ? static_cast<int>(a->asSigned()) : 0;
      // As in printf, a negative '*' width means left alignment with the absolute value: -6
      // becomes flag '-' and width 6.
      if (width < 0) {
        flags += '-';
        width = -width;
      }
      ++i;
    } else {
      std::size_t k = i;
      while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) ++k;
      if (k > i) width = std::atoi(std::string(format.substr(i, k - i)).c_str());
      i = k;
    }
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        const FormatArgument* a = take();
        precision = a ? static_cast<int>(a->asSigned()) : 0;
        // A negative '*' precision counts as no precision given.
        if (precision < 0) precision = -1;
        ++i;
      } else {
        std::size_t k = i;
        while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) ++k;
        // A '.' with no digits means precision 0.
        precision = k > i ? std::atoi(std::string(format.substr(i, k - i)).c_str()) : 0;
        i = k;
      }
    }
    // Length modifiers only say how the caller's argument was typed; the
    // argument carries its own type here, so they are read and dropped
    // (except that "h"/"hh" narrow the printed value as printf would).
    int narrow = 0;
    while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) {
      // Counts the h's: one narrows to short, two or more narrow to char.
      if (format[i] == 'h') ++narrow;
      ++i;
    }
    // A spec cut off by the end of the format is copied as written.
    if (i >= format.size()) {
      out += format.substr(start);
      break;
    }
    const char conversion = format[i++];
    // The spec holds the flags, width and precision; each case appends its own length modifier and
    // conversion.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    const bool leftAlign = flags.find('-') != std::string::npos;
    switch (conversion) {
      case '@':
      case 's': {
        const FormatArgument* a = take();
        if (!a) break;
        std::string text;
        // Kind::Pointer comes from a null C string, whose text is "(null)".
        if (a->kind() == FormatArgument::Kind::Text || a->kind() == FormatArgument::Kind::Pointer) {
          text = a->text();
        } else if (a->kind() == FormatArgument::Kind::Floating) {
          // %.17g always round-trips a double, so it serves as the fallback; the loop then takes
          // the fewest digits that read back equal, so 0.1 stops at p 1 as "0.1".
          text = printOne("%.17g", a->asDouble());
          // A number prints as its shortest round-tripping text.
          for (int p = 1; p <= 17; ++p) {
            const std::string candidate = printOne("%." + std::to_string(p) + "g", a->asDouble());
            if (std::strtod(candidate.c_str(), nullptr) == a->asDouble()) {
              text = candidate;
              break;
            }
          }
        } else if (a->kind() == FormatArgument::Kind::Signed) {
          // Text printed here goes through formatText, so flags other than '-' have no effect and
          // padding is always spaces.
          text = std::to_string(a->asSigned());
        } else {
          text = std::to_string(a->asUnsigned());
        }
        // The precision is also in spec, but here formatText applies it, in UTF-16 units.
        out += formatText(text, leftAlign, width, precision);
        break;
      }
      case 'd':
      case 'i': {
        const FormatArgument* a = take();
        if (!a) break;
        long long v = a->asSigned();
        // Narrowing works as in printf: 300 with %hhd prints 44, the low byte 0x2C.
        if (narrow == 1) v = static_cast<short>(v);
        if (narrow >= 2) v = static_cast<signed char>(v);
        out += printOne(spec + "lld", v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const FormatArgument* a = take();
        if (!a) break;
        unsigned long long v = a->asUnsigned();
        if (narrow == 1) v = static_cast<unsigned short>(v);
        if (narrow >= 2) v = static_cast<unsigned char>(v);
        // Flags "0", width 8 and 'x' give "%08llx".
        out += printOne(spec + "ll" + conversion, v);
        break;
      }
      case 'c':
      case 'C': {
        const FormatArgument* a = take();
        if (!a) break;
        const auto code = static_cast<UChar32>(a->asSigned());
        std::string text;
        // Only code points in range print; others give an empty text that is still padded to the
        // width.
        if (code >= 0 && code <= 0x10FFFF) {
          icu::UnicodeString s(code);
          text = icuToUtf8(s);
        }
        out += formatText(text, leftAlign, width, -1);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const FormatArgument* a = take();
        if (!a) break;
        // The value is read as a double, whatever the argument's kind.
        out += printOne(spec + conversion, a->asDouble());
        break;
      }
      case 'p': {
        const FormatArgument* a = take();
        if (!a) break;
        // Flags, width and precision are not used for %p; a null C string argument reads as 0 and
        // prints "0x0".
        out += printOne(std::string("0x%llx"), a->asUnsigned());
        break;
      }
      default:
        // Not a conversion: keep the text as written.
        out += format.substr(start, i - start);
        break;
    }
  }
  return out;
}

}  // namespace platform::base
