// Shared vocabulary of the text-editing views: UTF-16 ranges, return-key
// types (keyboard types belong to the text input), and the input mode whose
// language decides how typed text is composed. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/ui/views/text_input.h"

namespace platform::ui {

// `range` cut down to lie within `text` (UTF-8, measured in UTF-16).
TextRange clampedTextRange(TextRange range, const std::string& text);

// The most text, in UTF-16 units, that typing, pasting or composing leaves
// in a text field or a text view: far above anything typed into a form (a
// courier's longest text is a short message), and low enough that laying
// the whole text out again on each edit stays quick. What an edit would
// bring past it is left out. (Text set by code is not cut.)
inline constexpr std::size_t kMaxTextFieldEditLength = 4096;
inline constexpr std::size_t kMaxTextViewEditLength = 4096;
// The most of the pasteboard a paste reads (UTF-8 bytes): enough for the
// longest text an input takes, whatever its characters.
inline constexpr std::size_t kMaxPasteBytes = 4 * kMaxTextViewEditLength;
// `replacement`, cut at a character boundary so that it takes the place of
// `range` in `text` without leaving more than `limit` UTF-16 units.
std::string replacementWithinLimit(const std::string& text, TextRange range, const std::string& replacement,
                                   std::size_t limit);
// The UTF-16 range of the last character of `text` (two units for a
// surrogate pair, so that it is deleted whole); empty for empty text.
TextRange lastCharacterRange(const std::string& text);
// The UTF-16 offsets of the character boundaries just before and just after
// `offset` (a surrogate pair counts whole; the ends stay where they are).
std::size_t previousCharacterBoundary(const std::string& text, std::size_t offset);
std::size_t nextCharacterBoundary(const std::string& text, std::size_t offset);

// Commits `input`'s composition (unmarkText(), which asks whoever vets
// typing) and carries `offset`, a UTF-16 offset taken before, over the
// change: past the composition it moves by what the commit took out (all of
// it when refused). `liveText` is the input's own text, read again after.
std::size_t commitCompositionKeeping(TextInput& input, const std::string& liveText, std::optional<TextRange> marked,
                                     std::size_t offset);

enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };

// The keyboard's current input mode. Its primary language is "zh-Hans"
// unless set otherwise (the pinyin keyboard composes marked text).
class TextInputMode {
 public:
  static std::string currentPrimaryLanguage();
  static void setCurrentPrimaryLanguage(std::string language);
};

}  // namespace platform::ui
