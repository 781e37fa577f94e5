// What a text-editing view implements so that typed text and keys reach it
// when it is the first responder (the display's typeText/pressKey, the
// windowed display's keyboard). Becoming first responder while
// implementing it shows the keyboard, with the input's accessory view docked
// on top of it; the keyboard offers the characters of the input's keyboard
// type. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/geometry.h"

namespace platform::ui {

class View;

enum class Key { Return, Backspace, Tab, Escape, Left, Right, Up, Down, Home, End, Delete };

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
  virtual bool handleKey(Key /*key*/) { return false; }
  // Input-method composition: `marked` (UTF-8) stands provisionally at the
  // insertion point in place of the previous composition (empty removes
  // it); unmarkText() keeps it as typed text (asking whoever vets typing,
  // who may refuse it). Inputs without composition
  // ignore both and receive the committed text through insertText().
  virtual void setMarkedText(const std::string& /*marked*/) {}
  virtual void unmarkText() {}
  // Whether a composition stands marked now.
  virtual bool hasMarkedText() const { return false; }
  // What a copy to the clipboard takes; nothing by default (and never from
  // a secure field).
  virtual std::optional<std::string> textForCopy() const { return std::nullopt; }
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
