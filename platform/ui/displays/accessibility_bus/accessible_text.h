// Where a text's characters, words, sentences and lines begin and end, as
// assistive technology reads a text by unit. Offsets count characters
// (Unicode code points), as the accessibility bus does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::ui::accessibility_bus {

enum class TextBoundary {
  Character,
  WordStart,      // a word with the spaces after it
  WordEnd,        // a word with the spaces before it
  SentenceStart,  // a sentence with the spaces after it
  SentenceEnd,
  LineStart,      // a line with its line break
  LineEnd,        // a line with the line break before it
  Paragraph,      // up to and with a line break
};

struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The text split into its code points; invalid UTF-8 gives nothing.
std::u32string codePoints(const std::string& utf8);
std::string toUtf8(const std::u32string& text, std::size_t start, std::size_t end);

// A text with the lines it is shown in: each line's start and the end of
// its characters (before the break that closes it), in order. Lines come
// from the layout the view draws, so wrapped text reads as shown.
struct ShownText {
  std::u32string text;
  std::vector<TextSpan> lines;
};

// The places between units of the text (its start and end included),
// sorted.
std::vector<std::size_t> boundaries(const ShownText& shown, TextBoundary boundary);

// The unit holding `offset` (the last one for the text's end), and the
// ones before and after it; an empty span at the text's edge when there is
// none.
TextSpan unitAt(const ShownText& shown, std::size_t offset, TextBoundary boundary);
TextSpan unitBefore(const ShownText& shown, std::size_t offset, TextBoundary boundary);
TextSpan unitAfter(const ShownText& shown, std::size_t offset, TextBoundary boundary);

}  // namespace platform::ui::accessibility_bus
