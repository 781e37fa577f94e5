// Shared vocabulary of the text-editing views: UTF-16 ranges, keyboard and
// return-key types, and the input mode whose language decides how typed
// text is composed. Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace platform::ui {

// A range of UTF-16 code units, as text-change callbacks report them.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// `range` cut down to lie within `text` (UTF-8, measured in UTF-16).
TextRange clampedTextRange(TextRange range, const std::string& text);
// The UTF-16 range of the last character of `text` (two units for a
// surrogate pair, so that it is deleted whole); empty for empty text.
TextRange lastCharacterRange(const std::string& text);

enum class KeyboardType {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  NamePhonePad = 6,
  EmailAddress = 7,
  DecimalPad = 8,
};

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
