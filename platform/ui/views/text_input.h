// What a text-editing view implements so that typed text and keys reach it
// when it is the first responder (the display's typeText/pressKey, the
// windowed display's keyboard). Becoming first responder while
// implementing it shows the keyboard, with the input's accessory view docked
// on top of it; the keyboard offers the characters of the input's keyboard
// type. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/geometry.h"

namespace platform::ui {

class View;

enum class Key { Return, Backspace, Tab, Escape, Left, Right, Up, Down, Home, End, Delete, PageUp, PageDown, Space, F5 };

// Modifier keys held with a key: with Shift a move carries only the
// selection's moving end, so the selection grows or shrinks.
struct KeyModifiers {
  bool shift = false;
};

// A range of UTF-16 code units, as text-change callbacks report them.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// What the edit menu and the keyboard's shortcuts ask of a text input.
enum class EditAction { Copy, Cut, Paste, Select, SelectAll };
// The menu's titles: "拷贝", "剪切", "粘贴", "选择", "全选".
const char* editActionTitle(EditAction action);
inline constexpr EditAction kEditActions[] = {EditAction::Cut, EditAction::Copy, EditAction::Paste,
                                              EditAction::Select, EditAction::SelectAll};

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

// What of `text` a keyboard of `type` can type: a number pad only digits, a
// phone pad digits and "+*#,;" (its pause and wait), any other keyboard
// everything.
std::string charactersOfferedByKeyboard(KeyboardType type, const std::string& text);
// Whether a keyboard of `type` composes through an input method (pads do
// not).
bool keyboardComposes(KeyboardType type);

class TextInput {
 public:
  virtual ~TextInput() = default;
  virtual bool hasText() const = 0;
  // UTF-8 text typed at the insertion point ("\n" for the return key when
  // handleKey did not take it).
  virtual void insertText(const std::string& text) = 0;
  // Removes the character before the insertion point.
  virtual void deleteBackward() = 0;
  // A special key; returns true when handled. The default handles none, and
  // the caller then maps Return to insertText("\n") and Backspace to
  // deleteBackward().
  virtual bool handleKey(Key /*key*/, KeyModifiers /*modifiers*/) { return false; }
  // Input-method composition: `marked` (UTF-8) stands provisionally at the
  // insertion point in place of the previous composition (empty removes
  // it); unmarkText() keeps it as typed text (asking whoever vets typing,
  // who may refuse it). Inputs without composition
  // ignore both and receive the committed text through insertText().
  virtual void setMarkedText(const std::string& /*marked*/) {}
  virtual void unmarkText() {}
  // Whether a composition stands marked now.
  virtual bool hasMarkedText() const { return false; }
  // What a copy to the pasteboard takes: the selected text; nothing when
  // nothing is selected, and never anything from a secure field.
  virtual std::optional<std::string> textForCopy() const { return std::nullopt; }
  // Whether what is typed is never shown or said (a password's field).
  virtual bool hidesItsText() const { return false; }

  // --- Selection and editing actions ---
  // The selected part of the text (UTF-16); empty at the insertion point
  // when nothing is selected. Inputs without a selection keep the defaults.
  virtual TextRange selectedTextRange() const { return {}; }
  virtual void setSelectedTextRange(TextRange /*range*/) {}
  // Whether `action` applies now: copy and cut need a selection (cut an
  // editable text, neither a secure one), paste text on the pasteboard,
  // select an unselected word and select-all text not all selected.
  virtual bool canPerformEditAction(EditAction /*action*/) const { return false; }
  // Performs `action` when it applies; returns whether it did.
  virtual bool performEditAction(EditAction /*action*/) { return false; }
  // Shows the edit menu for a long press or a secondary click at `point`
  // (the input's coordinates), with the actions that apply.
  virtual void showEditMenuAtPoint(graphics::Point /*point*/) {}
  // Where the insertion caret stands, in the input's own coordinates (the
  // input method opens its candidates beside it); nothing when unknown.
  virtual std::optional<graphics::Rect> caretRect() const { return std::nullopt; }

  // Which characters the keyboard offers while this input has focus.
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  // Shown docked on top of the keyboard while this input has focus; the
  // keyboard sets its frame (its height is kept).
  const std::shared_ptr<View>& inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(std::shared_ptr<View> view);

 private:
  KeyboardType keyboardType_ = KeyboardType::Default;
  std::shared_ptr<View> inputAccessoryView_;
};

}  // namespace platform::ui
