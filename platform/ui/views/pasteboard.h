// The general pasteboard: the text that copy and cut leave and paste takes.
// It keeps its text in the process until a display with a desktop clipboard
// connects one (the windowed display does), so that copying reaches other
// applications and pasting takes what they copied. Main thread only.
#pragma once

#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

class Pasteboard {
 public:
  static Pasteboard& general();

  Pasteboard(const Pasteboard&) = delete;
  Pasteboard& operator=(const Pasteboard&) = delete;

  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

  // The text on the pasteboard, or its first `maxBytes` bytes cut back to a
  // whole character; nothing when it holds none.
  std::optional<std::string> string(std::size_t maxBytes = kWhole) const;
  // Empty text empties the pasteboard.
  void setString(const std::string& text);
  // Whether it holds text, without copying the text.
  bool hasString() const;

  // A desktop clipboard to read and write instead of the process's own
  // text (`read` is given the most bytes wanted; `has` tells whether the
  // clipboard holds text); empty functions go back to the process's text.
  using Reader = std::function<std::optional<std::string>(std::size_t maxBytes)>;
  void connect(Reader read, std::function<void(const std::string&)> write, std::function<bool()> has);

 private:
  Pasteboard() = default;
  std::optional<std::string> text_;
  Reader read_;
  std::function<void(const std::string&)> write_;
  std::function<bool()> has_;
};

// `text`'s first `maxBytes` bytes, cut back to the start of a UTF-8
// character that does not fit whole.
std::string utf8PrefixOfAtMost(std::string_view text, std::size_t maxBytes);

}  // namespace platform::ui
