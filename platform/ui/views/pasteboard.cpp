#include "platform/ui/views/pasteboard.h"

namespace platform::ui {

Pasteboard& Pasteboard::general() {
  static Pasteboard* board = new Pasteboard;  // lives as long as the process
  return *board;
}

std::optional<std::string> Pasteboard::string() const {
  if (read_) return read_();
  return text_;
}

void Pasteboard::setString(const std::string& text) {
  if (write_) write_(text);
  else if (text.empty()) text_.reset();
  else text_ = text;
}

void Pasteboard::connect(std::function<std::optional<std::string>()> read,
                         std::function<void(const std::string&)> write) {
  read_ = std::move(read);
  write_ = std::move(write);
}

}  // namespace platform::ui
