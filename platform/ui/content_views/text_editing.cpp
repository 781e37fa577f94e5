#include "platform/ui/content_views/text_editing.h"

#include <algorithm>

#include "platform/base/strings.h"

namespace platform::ui {

namespace {
std::string& primaryLanguage() {
  static std::string language = "zh-Hans";
  return language;
}
}  // namespace

TextRange clampedTextRange(TextRange range, const std::string& text) {
  std::size_t length = base::utf16Length(text);
  range.location = std::min(range.location, length);
  range.length = std::min(range.length, length - range.location);
  return range;
}

TextRange lastCharacterRange(const std::string& text) {
  std::size_t length = base::utf16Length(text);
  if (length == 0) return {0, 0};
  std::string shorter = base::utf16Prefix(text, length - 1);
  std::size_t cut = length - base::utf16Length(shorter);
  return {length - cut, cut};
}

std::string TextInputMode::currentPrimaryLanguage() { return primaryLanguage(); }

void TextInputMode::setCurrentPrimaryLanguage(std::string language) {
  primaryLanguage() = std::move(language);
}

}  // namespace platform::ui
