#pragma once

// Text helpers. Every string is UTF-8 in a std::string. Lengths and ranges
// that the user interface counts ("at most 8 characters") are in UTF-16 code
// units, as the phone's text fields count them; the utf16* helpers do that
// arithmetic on UTF-8 text. All functions are pure: any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::base {

// ---- UTF-16 lengths and ranges ------------------------------------------

// Number of UTF-16 code units of the text (a character outside the BMP, such
// as most emoji, counts 2). Invalid UTF-8 bytes count 1 each (as U+FFFD).
std::size_t utf16Length(std::string_view text);

// The text from UTF-16 offset `start`, at most `length` units long. Offsets
// beyond the end are clamped. A cut that would fall inside a surrogate pair
// keeps the pair out (the range shrinks to whole characters), so the result
// is always valid UTF-8.
std::string utf16Substring(std::string_view text, std::size_t start,
                           std::size_t length = std::string_view::npos);

// The first `length` UTF-16 units (whole characters only, as above).
std::string utf16Prefix(std::string_view text, std::size_t length);

// The text with the UTF-16 range [location, location + length) replaced by
// `replacement` (what a text field does with a typed change). The range is
// clamped to the text and widened to whole characters.
std::string utf16ReplaceRange(std::string_view text, std::size_t location,
                              std::size_t length, std::string_view replacement);

// Byte offset in `text` of the UTF-16 offset (clamped, rounded down to a
// character boundary).
std::size_t utf8OffsetOfUtf16(std::string_view text, std::size_t utf16Offset);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// The bytes as UTF-8, each byte that does not start a well-formed character
// replaced with U+FFFD (text from a page in another or a broken encoding).
std::string utf8WithReplacements(std::string_view bytes);

// Appends a code point as UTF-8; a surrogate or a value past U+10FFFF
// appends U+FFFD instead, so the result stays well-formed.
void appendUtf8(std::string& out, char32_t codePoint);

// ---- trimming, splitting, joining ---------------------------------------

// Without leading and trailing white space and line ends (Unicode White_Space,
// which includes U+3000 ideographic space and U+00A0).
std::string trim(std::string_view text);

// Without leading and trailing spaces and tabs only (line ends kept).
std::string trimWhitespace(std::string_view text);

// The pieces between each occurrence of `separator`, empty pieces kept
// ("a,,b" -> "a", "", "b"; "" -> one empty piece). An empty separator gives
// the whole text as one piece.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// The pieces joined with `separator` between them.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// Every occurrence of `from` replaced by `to` (an empty `from` changes nothing).
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

bool contains(std::string_view text, std::string_view part);

// ---- case ----------------------------------------------------------------

// Full Unicode case mapping (locale-independent).
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
// ASCII letters only; other bytes unchanged (for protocol tokens).
std::string asciiToLower(std::string_view text);
std::string asciiToUpper(std::string_view text);
// Case-insensitive comparison of ASCII letters (header names, schemes).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// ---- numbers ---------------------------------------------------------------

// The phone's lenient readings of a text as a number: leading white space is
// skipped, an optional sign and the longest run of digits are read, anything
// after is ignored; no number gives 0. Out of range values saturate.
int intValue(std::string_view text);
long long longLongValue(std::string_view text);
// Also reads a fraction and an exponent ("3.5e2"); no number gives 0.0.
double doubleValue(std::string_view text);
// True when, after white space, an optional sign and zeros, the first
// character is one of "YyTt" or a digit 1-9.
bool boolValue(std::string_view text);

// Strict readings: the whole text (no white space) must be the number.
std::optional<long long> parseInteger(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

// ---- formatting with %@ ------------------------------------------------------

// One argument of formatString(): an integer, a floating-point number, a
// C string or a text. Objects print through their description.
class FormatArgument {
 public:
  enum class Kind { Signed, Unsigned, Floating, Text, Pointer };

  template <typename T>
    requires std::is_integral_v<T>
  FormatArgument(T value)  // NOLINT(google-explicit-constructor)
      : kind_(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned),
        signed_(static_cast<long long>(value)),
        unsigned_(static_cast<unsigned long long>(value)) {}
  FormatArgument(double value) : kind_(Kind::Floating), floating_(value) {}  // NOLINT
  FormatArgument(float value) : kind_(Kind::Floating), floating_(value) {}   // NOLINT
  FormatArgument(const char* text)                                           // NOLINT
      : kind_(text ? Kind::Text : Kind::Pointer), text_(text ? text : "(null)") {}
  FormatArgument(const std::string& text) : kind_(Kind::Text), text_(text) {}  // NOLINT
  FormatArgument(std::string_view text) : kind_(Kind::Text), text_(text) {}    // NOLINT
  FormatArgument(std::nullptr_t) : kind_(Kind::Text), text_("(null)") {}       // NOLINT
  // Anything with a `description()` that returns text (Value, Error, Url...).
  template <typename T>
    requires requires(const T& t) { std::string(t.description()); }
  FormatArgument(const T& object)  // NOLINT
      : kind_(Kind::Text), text_(object.description()) {}
  // A shared object prints its description, or "(null)" when empty.
  template <typename T>
    requires requires(const T& t) { std::string(t.description()); }
  FormatArgument(const std::shared_ptr<T>& object)  // NOLINT
      : kind_(Kind::Text), text_(object ? std::string(object->description()) : "(null)") {}

  Kind kind() const { return kind_; }
  long long asSigned() const;
  unsigned long long asUnsigned() const;
  double asDouble() const;
  const std::string& text() const { return text_; }

 private:
  Kind kind_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  double floating_ = 0.0;
  std::string text_;
};

// printf-style formatting in which "%@" prints a text or an object's
// description (and "%s" a text too). Supports flags, width, precision
// (also "*"), the length modifiers h, hh, l, ll, q, z, j, t, L and the
// conversions d i u o x X c e E f F g G a A s @ p %. An argument of the wrong
// kind is converted rather than misread; a missing argument prints nothing.
// formatString("错误代码：%d", 5) == "错误代码：5".
std::string formatStringWithArguments(std::string_view format,
                                      const std::vector<FormatArgument>& arguments);

template <typename... Args>
std::string formatString(std::string_view format, const Args&... args) {
  return formatStringWithArguments(format, std::vector<FormatArgument>{FormatArgument(args)...});
}

}  // namespace platform::base
