// The general pasteboard: the text that copy and cut leave and paste takes.
// It keeps its text in the process until a display with a desktop clipboard
// connects one (the windowed display does), so that copying reaches other
// applications and pasting takes what they copied. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::ui {

class Pasteboard {
 public:
  static Pasteboard& general();

  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  // The text on the pasteboard; nothing when it holds none.
  std::optional<std::string> string() const;
  // Empty text empties the pasteboard.
  void setString(const std::string& text);
  bool hasString() const { return string().has_value(); }

  // A desktop clipboard to read and write instead of the process's own
  // text; empty functions go back to the process's text.
  void connect(std::function<std::optional<std::string>()> read, std::function<void(const std::string&)> write);

 private:
  Pasteboard() = default;
  std::optional<std::string> text_;
  std::function<std::optional<std::string>()> read_;
  std::function<void(const std::string&)> write_;
};

}  // namespace platform::ui
