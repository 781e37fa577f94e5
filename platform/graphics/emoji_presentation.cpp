/*
 * Finds the characters of UTF-8 text that have both presentations, default to text and lie in the
 * pictograph ranges, then turns their byte ranges into Pango attributes asking for the emoji
 * family. A character is skipped when it follows a joiner, or when the next character is a
 * variation selector, joiner, keycap mark or skin tone, since that sequence then decides its form.
 */
#include "platform/graphics/emoji_presentation.h"

#include <unicode/uchar.h>

#include <glib.h>

namespace platform::graphics::detail {

namespace {

constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;

bool isSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Emoji without Emoji_Presentation means the default form is text; the range test keeps out
// digits, #, *, and other symbols outside the pictograph blocks.
bool shownInColour(char32_t c) {
  const bool pictographRange = (c >= 0x2600 && c <= 0x27BF) || c >= 0x1F000;
  return pictographRange && u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI) &&
         !u_hasBinaryProperty(UChar32(c), UCHAR_EMOJI_PRESENTATION);
}

// Whether `c`, following a candidate, decides its presentation itself.
bool continuesSequence(char32_t c) {
  return c == kTextSelector || c == kEmojiSelector || c == kJoiner || c == kKeycap ||
         isSkinTone(c);
}

}  // namespace

std::vector<ByteRange> colourEmojiByDefault(std::string_view text) {
  std::vector<ByteRange> ranges;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  char32_t previous = 0;
  for (const char* p = begin; p < end;) {
    const char32_t c = g_utf8_get_char(p);
    const char* next = g_utf8_next_char(p);
    // Stops at a character whose encoding runs past the end of the view.
    if (next > end) break;
    const char32_t following = next < end ? g_utf8_get_char(next) : 0;
    if (previous != kJoiner && shownInColour(c) && !continuesSequence(following)) {
      ranges.push_back({std::size_t(p - begin), std::size_t(next - begin)});
    }
    previous = c;
    p = next;
  }
  return ranges;
}

PangoAttrList* emojiPresentationAttributes(std::string_view text) {
  const std::vector<ByteRange> ranges = colourEmojiByDefault(text);
  if (ranges.empty()) return nullptr;
  PangoAttrList* list = pango_attr_list_new();
  for (const ByteRange& r : ranges) {
    PangoAttribute* family = pango_attr_family_new("emoji");
    family->start_index = guint(r.start);
    family->end_index = guint(r.end);
    pango_attr_list_insert(list, family);
  }
  return list;
}

}  // namespace platform::graphics::detail
