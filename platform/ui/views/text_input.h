// What a text-editing view implements so that typed text and keys reach it
// when it is the first responder (the display's typeText/pressKey, the
// windowed display's keyboard). Becoming first responder while
// implementing it shows the keyboard. Main thread only.
#pragma once

#include <optional>
#include <string>

namespace platform::ui {

enum class Key { Return, Backspace, Tab, Escape, Left, Right, Up, Down, Home, End, Delete };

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
  // it); unmarkText() keeps it as typed text. Inputs without composition
  // ignore both and receive the committed text through insertText().
  virtual void setMarkedText(const std::string& /*marked*/) {}
  virtual void unmarkText() {}
  // What a copy to the clipboard takes; nothing by default (and never from
  // a secure field).
  virtual std::optional<std::string> textForCopy() const { return std::nullopt; }
};

}  // namespace platform::ui
