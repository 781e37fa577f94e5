// Measuring and drawing text (UTF-8, Latin and Chinese) with wrapping,
// truncation and a line limit. Free functions over value types; any thread
// (text work is serialised internally, so concurrent callers wait briefly).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"

namespace platform::graphics {

class Context;

enum class TextAlignment { Left, Center, Right };

enum class LineBreakMode {
  WordWrap,        // break between words; words longer than a line break between characters
  CharWrap,        // break between any two characters
  Clip,            // one line per paragraph, cut at the edge
  TruncateHead,    // one line per paragraph, "…" replaces the start
  TruncateTail,    // wrap by words; the last allowed line ends in "…" when text remains
  TruncateMiddle,  // one line per paragraph, "…" replaces the middle
};

struct TextStyle {
  Font font;
  Color color = kBlackColor;
  TextAlignment alignment = TextAlignment::Left;
  LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
  int numberOfLines = 0;  // 0: no limit
  Color shadowColor = kClearColor;  // clear: no shadow
  Size shadowOffset;                // points, y down
  double shadowBlur = 0;
  // Outlined glyphs, the width in percent of the point size: 0 fills only;
  // a positive width strokes the outline only; a negative one strokes it
  // over the fill (the filled text grows by half the width all round).
  double strokeWidth = 0;
  Color strokeColor = kClearColor;  // clear: the text's colour
};

struct TextMeasurement {
  Size size;          // points; width of the widest line, height of the kept lines
  int lineCount = 0;  // lines kept after the line and height limits
  bool truncated = false;  // text was cut by a limit or truncated with "…"
};

// Lays `text` out within `maxSize.width` (0 or less: no width limit) and
// keeps the lines that fit `maxSize.height` (0 or less: no limit; at least
// one line is kept) and `numberOfLines` (0: no limit). Empty text measures
// zero width and zero lines.
TextMeasurement measureText(std::string_view text, const Font& font, Size maxSize,
                            LineBreakMode mode = LineBreakMode::WordWrap,
                            int numberOfLines = 0);

// Size of `text` on one line (no wrapping).
Size textSize(std::string_view text, const Font& font);
// How far below the top of `text` drawn on one line its baseline lies:
// lower than the font's ascent where a face drawing some of it in its
// place (Chinese, emoji) reaches higher.
double textBaseline(std::string_view text, const Font& font);

// Draws `text` laid out as measureText() would for `rect`'s size, starting
// at the top of `rect`, aligned horizontally within it, in style's colour
// shadow and stroke. Returns the measurement of what was drawn (a stroke may
// reach half its width beyond it).
TextMeasurement drawText(Context& context, std::string_view text, const Rect& rect,
                         const TextStyle& style);

// The insertion caret before the UTF-16 offset `offset` of `text` (cut to
// its length), laid out as drawText() would for a rect `width` wide at the
// origin (0 or less: one unwrapped line from x 0): its x, the top of its
// line, no width, the line's height. Empty text gives the aligned start of
// one line of `font`.
Rect textCaretRect(std::string_view text, const Font& font, double width, LineBreakMode mode,
                   TextAlignment alignment, std::size_t offset);
// The UTF-16 offset whose caret lies nearest to `point` in the same layout
// (points beyond a line's end take its end; above or below the text, the
// first or last line).
std::size_t textOffsetAtPoint(std::string_view text, const Font& font, double width,
                              LineBreakMode mode, TextAlignment alignment, Point point);

// Where each character (code point) of `text` lies when drawn on one
// unwrapped line from x 0, as drawText(context, text, point, ...) draws it:
// `spans[i]` is the left edge and width of code point i (the marks joined
// to a letter share its cluster's box). Fills `spans`, keeping its
// capacity; text that is not valid UTF-8 is read as drawing reads it.
struct TextCharacterSpan {
  double x = 0;
  double width = 0;
};
void textCharacterSpans(std::string_view text, const Font& font, std::vector<TextCharacterSpan>& spans);

// One line of a laid-out text, in UTF-16 offsets: where its characters
// start and end (the end before the line break that closes a paragraph).
struct TextLine {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// The lines `text` is laid out in, in order, as drawText() lays it out for a
// rect of `size` with `mode` and `numberOfLines`: where it wraps and where
// its paragraphs end. Lines a limit hides are included, so the lines cover
// the whole text; empty text is one empty line.
std::vector<TextLine> textLines(std::string_view text, const Font& font, Size size, LineBreakMode mode,
                                int numberOfLines);

// Draws one line of `text` with its top-left at `point`.
Size drawText(Context& context, std::string_view text, Point point, const Font& font,
              Color color);

}  // namespace platform::graphics
