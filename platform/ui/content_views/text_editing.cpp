/*
 * Measuring and cutting helpers for UTF-8 text whose offsets and ranges are counted in UTF-16
 * units, built on the base UTF-16 length, prefix and offset conversions. Clamping and
 * limit-cutting bound edits to the text and to a maximum length, the boundary helpers step over
 * whole characters, and commitCompositionKeeping carries an offset across a commit that rewrites
 * the text. The keyboard's primary language lives in one function-local static shared by the
 * getter and the setter.
 */
#include "platform/ui/content_views/text_editing.h"

#include <algorithm>

#include "platform/base/strings.h"

namespace platform::ui {

namespace {
// A function-local static, so it is set up on first use and the getter and setter share it.
std::string& primaryLanguage() {
  static std::string language = "zh-Hans";
  return language;
}
}  // namespace

TextRange clampedTextRange(TextRange range, const std::string& text) {
  std::size_t length = base::utf16Length(text);
  // Location first, so the length is cut to what remains after it: with 5 units, {7, 3} becomes
  // {5, 0} and {3, 9} becomes {3, 2}.
  range.location = std::min(range.location, length);
  range.length = std::min(range.length, length - range.location);
  return range;
}

std::string replacementWithinLimit(const std::string& text, TextRange range, const std::string& replacement,
                                   std::size_t limit) {
  range = clampedTextRange(range, text);
  const std::size_t kept = base::utf16Length(text) - range.length;
  // With 4090 units, an empty range and limit 4096, kept is 4090 and room is 6; with kept past the
  // limit, room is 0.
  const std::size_t room = kept < limit ? limit - kept : 0;
  // Cheap first: a UTF-16 unit takes at least one byte.
  if (replacement.size() <= room) return replacement;
  return base::utf16Prefix(replacement, room);
}

std::size_t commitCompositionKeeping(TextInput& input, const std::string& liveText, std::optional<TextRange> marked,
                                     std::size_t offset) {
  if (!marked) return offset;
  // Measured before the commit, against the text as it stood when `offset` was taken.
  const std::size_t end = marked->location + marked->length;
  const std::size_t before = base::utf16Length(liveText);
  input.unmarkText();
  // `liveText` refers to the input's own text, so this reads the text after the commit.
  const std::size_t after = base::utf16Length(liveText);
  if (offset < end) return offset;
  // Past the composition the offset moves by the change in length: in "abniXY" with "ni" marked
  // and offset 6, a refused commit leaves "abXY" and the offset becomes 6 + 4 - 6 = 4.
  return offset + after >= before ? offset + after - before : 0;
}

TextRange lastCharacterRange(const std::string& text) {
  std::size_t length = base::utf16Length(text);
  if (length == 0) return {0, 0};
  std::string shorter = base::utf16Prefix(text, length - 1);
  // The units lost beyond the one asked for measure the last character, so cut is 2 when it is a
  // surrogate pair.
  std::size_t cut = length - base::utf16Length(shorter);
  return {length - cut, cut};
}

std::size_t previousCharacterBoundary(const std::string& text, std::size_t offset) {
  const std::string before = base::utf16Prefix(text, offset);
  return base::utf16Length(before) - lastCharacterRange(before).length;
}

std::size_t nextCharacterBoundary(const std::string& text, std::size_t offset) {
  std::size_t byte = base::utf8OffsetOfUtf16(text, offset);
  if (byte >= text.size()) return base::utf16Length(text);
  const auto lead = static_cast<unsigned char>(text[byte]);
  // A UTF-8 lead byte tells its sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx
  // three, otherwise four.
  byte += lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  // Clamped to the text's end, then measured back in UTF-16 units.
  return base::utf16Length(std::string_view(text).substr(0, std::min(byte, text.size())));
}

std::string TextInputMode::currentPrimaryLanguage() { return primaryLanguage(); }

void TextInputMode::setCurrentPrimaryLanguage(std::string language) {
  primaryLanguage() = std::move(language);
}

}  // namespace platform::ui
