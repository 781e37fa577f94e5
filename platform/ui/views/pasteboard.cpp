/*
 * Keeps the general pasteboard's text in the process, or passes reads, writes and presence checks
 * to the functions given to connect whenever they are set. Reads of the process's own text are cut
 * to a byte limit without splitting a UTF-8 character.
 */
#include "platform/ui/views/pasteboard.h"

namespace platform::ui {

std::string utf8PrefixOfAtMost(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // With "aé" (bytes 61 C3 A9) and maxBytes 2, text[2] is the continuation byte A9, so end backs
  // up to 1 and only "a" is kept.
  std::size_t end = maxBytes;
  // Back over continuation bytes to the lead byte of the character cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

Pasteboard& Pasteboard::general() {
  static Pasteboard* board = new Pasteboard;  // lives as long as the process
  return *board;
}

std::optional<std::string> Pasteboard::string(std::size_t maxBytes) const {
  if (read_) return read_(maxBytes);
  if (!text_) return std::nullopt;
  return utf8PrefixOfAtMost(*text_, maxBytes);
}

bool Pasteboard::hasString() const {
  if (has_) return has_();
  // Without a presence function, asks the reader for at most 4 bytes and only checks whether any
  // text came back.
  if (read_) return read_(4).has_value();
  return text_.has_value();
}

void Pasteboard::setString(const std::string& text) {
  if (write_) write_(text);
  else if (text.empty()) text_.reset();
  else text_ = text;
}

void Pasteboard::connect(Reader read, std::function<void(const std::string&)> write, std::function<bool()> has) {
  read_ = std::move(read);
  write_ = std::move(write);
  has_ = std::move(has);
}

}  // namespace platform::ui
