/*
 * Filters typed text down to what the focused input's keyboard type can produce, and tells which
 * keyboard types go through an input method. It also re-shows the keyboard when a focused input
 * changes its accessory view, and maps each edit action to its menu title.
 */
#include "platform/ui/views/text_input.h"

#include <algorithm>
#include <string_view>

#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/responder.h"

namespace platform::ui {

namespace {

// A desktop input method in full-width mode types "１３８": on a pad those
// are the digit keys all the same.
std::string_view asciiForm(std::string_view ch) {
  // A full-width digit maps to the ASCII digit at the same index. A character not matched here
  // comes back unchanged, so a multi-byte one stays longer than one byte and the caller drops it.
  static constexpr std::string_view kFullWidthDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
  static constexpr std::string_view kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int i = 0; i < 10; ++i) {
    if (ch == kFullWidthDigits[i]) return kDigits[i];
  }
  if (ch == "＋") return "+";
  if (ch == "＊") return "*";
  if (ch == "＃") return "#";
  if (ch == "，") return ",";
  if (ch == "；") return ";";
  return ch;
}

// Reads the length of a UTF-8 sequence from its lead byte's high bits. For example, a lead byte
// 0xE3 gives 0xE3 >> 4 == 0xE, so 3.
std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;  // a stray byte stands alone (and is refused below)
}

}  // namespace

std::string charactersOfferedByKeyboard(KeyboardType type, const std::string& text) {
  std::string_view offered;
  if (type == KeyboardType::NumberPad) offered = "0123456789";
  else if (type == KeyboardType::PhonePad) offered = "0123456789+*#,;";
  else return text;
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    // The length is clamped to the bytes left, so a sequence cut short at the end never reads past
    // the string.
    const std::size_t n = std::min(utf8SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view ch = asciiForm(std::string_view(text).substr(i, n));
    // Only a single byte listed for the pad is kept. For example, on a number pad "１a" keeps "1"
    // and drops "a".
    if (ch.size() == 1 && offered.find(ch[0]) != std::string_view::npos) kept += ch;
    i += n;
  }
  return kept;
}

bool keyboardComposes(KeyboardType type) {
  // A decimal pad does not compose, yet charactersOfferedByKeyboard passes its text through
  // unfiltered.
  return type != KeyboardType::NumberPad && type != KeyboardType::PhonePad && type != KeyboardType::DecimalPad;
}

void TextInput::setInputAccessoryView(std::shared_ptr<View> view) {
  // Setting the same view again does nothing, so the keyboard is not shown again.
  if (view == inputAccessoryView_) return;
  inputAccessoryView_ = std::move(view);
  // The keyboard on show follows the input that has focus.
  auto* responder = dynamic_cast<Responder*>(this);
  // TextInput is not itself a Responder; the cross-cast finds one only in a class that implements
  // both.
  if (responder && responder->isFirstResponder() && Keyboard::isVisible()) Keyboard::show();
}

}  // namespace platform::ui

namespace platform::ui {

const char* editActionTitle(EditAction action) {
  switch (action) {
    case EditAction::Copy: return "拷贝";
    case EditAction::Cut: return "剪切";
    case EditAction::Paste: return "粘贴";
    case EditAction::Select: return "选择";
    case EditAction::SelectAll: return "全选";
  }
  // This is reached only for a value outside the enumerators.
  return "";
}

}  // namespace platform::ui
