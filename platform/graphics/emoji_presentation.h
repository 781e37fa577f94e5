// Internal: which characters of a text are shown as colour emoji although
// their default presentation is text.
#pragma once

#include <pango/pango.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform::graphics::detail {

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Characters with both presentations whose default is text, but which a
// phone shows in colour all the same: the pictographs among symbols and
// dingbats (U+2600-U+27BF) and above U+1F000 (❤ ☺ ✈ 🌡). Digits, #, *, ©, ®,
// ™, arrows and shapes stay text. A following U+FE0E keeps the text form;
// one that is part of a sequence (U+FE0F, a joiner, a keycap mark, a skin
// tone) is left to the sequence. `text` is valid UTF-8.
std::vector<ByteRange> colourEmojiByDefault(std::string_view text);

// Attributes asking the emoji family for those characters; null when there
// are none. Caller unrefs.
PangoAttrList* emojiPresentationAttributes(std::string_view text);

}  // namespace platform::graphics::detail
