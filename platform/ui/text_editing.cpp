/*
 * Holds one process-wide primary input language with a fixed starting value; the getter returns a
 * copy and the setter replaces it.
 */
#include "platform/ui/text_editing.h"

namespace platform::ui {

namespace {
std::string& primaryLanguage() {
  static std::string language = "zh-Hans";
  return language;
}
}  // namespace

std::string TextInputMode::currentPrimaryLanguage() { return primaryLanguage(); }

void TextInputMode::setCurrentPrimaryLanguage(std::string language) {
  primaryLanguage() = std::move(language);
}

}  // namespace platform::ui
