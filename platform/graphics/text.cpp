/*
 * Lays out text with Pango to measure it, answer caret and hit questions, report line and
 * character spans, and draw it. Each entry point takes the text mutex and builds a Layout that
 * turns the break mode, box size and alignment into Pango settings, then reads that layout.
 * keptLines decides which lines fit the height and line limits and how wide they are. drawText and
 * caretLayout use that width to shift unwrapped text, since Pango aligns only within a set width.
 * Offsets exchanged with callers are UTF-16 units, converted to and from the layout's UTF-8 byte
 * indices.
 */
#include "platform/graphics/text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/base/strings.h"
#include "platform/graphics/context.h"
#include "platform/graphics/context_access.h"
#include "platform/graphics/emoji_presentation.h"
#include "platform/graphics/font_setup.h"

namespace platform::graphics {

namespace {

int toPangoUnits(double points) {
  // Clamping keeps negative and huge sizes from overflowing the int, e.g. 12.5 points become 12800
  // at a PANGO_SCALE of 1024.
  return int(std::lround(std::clamp(points, 0.0, 1e6) * PANGO_SCALE));
}

// TruncateTail counts as wrapping: its text breaks into lines and the ellipsis lands on the last
// kept one.
bool wraps(LineBreakMode mode) {
  return mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap ||
         mode == LineBreakMode::TruncateTail;
}

// Owns a layout of `text` configured for a box of `maxSize`.
struct Layout {
  PangoLayout* layout = nullptr;

  Layout(PangoContext* context, std::string_view text, const Font& font, Size maxSize,
         LineBreakMode mode, int numberOfLines, TextAlignment alignment) {
    layout = pango_layout_new(context);
    PangoFontDescription* d = detail::describe(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    // Pango requires valid UTF-8; outside text may not be.
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    pango_layout_set_text(layout, valid, -1);
    // The layout takes its own reference to the list, so the one returned here is released at
    // once.
    if (PangoAttrList* emoji = detail::emojiPresentationAttributes(valid)) {
      pango_layout_set_attributes(layout, emoji);
      pango_attr_list_unref(emoji);
    }
    g_free(valid);

    const bool limitWidth = std::isfinite(maxSize.width) && maxSize.width > 0;
    // Clip leaves the width unset, so lines never wrap and drawText aligns them by shifting
    // instead.
    if (limitWidth && mode != LineBreakMode::Clip) {
      pango_layout_set_width(layout, toPangoUnits(maxSize.width));
    }
    // The wrap mode only matters where a width is set. WORD_CHAR breaks between words and falls
    // back to characters for a word wider than the line.
    pango_layout_set_wrap(layout, mode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR
                                                                  : PANGO_WRAP_WORD_CHAR);
    switch (mode) {
      case LineBreakMode::TruncateHead: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START); break;
      case LineBreakMode::TruncateMiddle: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE); break;
      case LineBreakMode::TruncateTail: {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        const bool limitHeight = std::isfinite(maxSize.height) && maxSize.height > 0;
        if (numberOfLines > 0) {
          // A negative height counts lines per paragraph, so -numberOfLines ellipsizes after that
          // many.
          pango_layout_set_height(layout, -numberOfLines);
        } else if (limitHeight) {
          pango_layout_set_height(layout, toPangoUnits(maxSize.height));
        } else {
          // With neither a line limit nor a height, a line count of a million lets every line
          // stay.
          pango_layout_set_height(layout, -1000000);
        }
        break;
      }
      default: pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE); break;
    }
    // This is reached by TruncateHead, TruncateMiddle and any other mode that neither wraps nor
    // clips, and only when a width is set.
    if (!wraps(mode) && mode != LineBreakMode::Clip && limitWidth) {
      // One line per paragraph, shortened by the ellipsis.
      pango_layout_set_height(layout, -1);
    }
    pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                           : PANGO_ALIGN_LEFT);
  }
  ~Layout() { g_object_unref(layout); }
  // Copying is deleted because each Layout unreferences its PangoLayout exactly once.
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
};

// Holds a measurement plus the left offset that drawText and caretLayout subtract so that the
// widest line starts at the box's edge.
struct Kept {
  TextMeasurement measurement;
  double minX = 0;  // left edge of the widest kept line's box, for Clip alignment
};

// Lines kept within the height and line limits, and their extent.
Kept keptLines(PangoLayout* layout, std::string_view text, Size maxSize, int numberOfLines) {
  Kept k;
  // Empty text measures as zero size and zero lines.
  if (text.empty()) return k;
  const int total = pango_layout_get_line_count(layout);
  const bool limitHeight = std::isfinite(maxSize.height) && maxSize.height > 0;
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  int count = 0;
  double bottom = 0, width = 0, minX = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    const double lineBottom = (logical.y + logical.height) / double(PANGO_SCALE);
    // The first line is kept whatever the limits, so non-empty text never measures to no lines.
    if (count > 0) {
      if (numberOfLines > 0 && count >= numberOfLines) break;
      // Small tolerance: a box sized from a measurement must keep its lines.
      if (limitHeight && lineBottom > maxSize.height + 1e-6) break;
    }
    const double lineWidth = logical.width / double(PANGO_SCALE);
    // Tracks the widest line and its left edge. On a tie, the earlier line's edge stays because
    // the comparison is strict.
    if (count == 0 || lineWidth > width) {
      width = std::max(width, lineWidth);
      minX = logical.x / double(PANGO_SCALE);
    }
    bottom = lineBottom;
    ++count;
  } while (pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  const bool limitWidth = std::isfinite(maxSize.width) && maxSize.width > 0;
  bool clipped = false;
  if (limitWidth && width > maxSize.width) {
    // Only unwrapped (clipping) layouts overflow; report what stays visible.
    width = maxSize.width;
    clipped = true;
  }
  k.measurement.size = Size{width, bottom};
  k.measurement.lineCount = count;
  // For example, 5 laid-out lines with numberOfLines 3 keep 3, and 3 < 5 marks the text truncated
  // even without an ellipsis.
  k.measurement.truncated = clipped || count < total || pango_layout_is_ellipsized(layout);
  k.minX = minX;
  return k;
}

// A layout for caret questions, with the shift drawText() applies to
// unwrapped text to align it.
struct CaretLayout {
  // A copy of the layout's validated text, whose byte offsets match Pango's indices.
  std::string valid;
  double dx = 0;
};

CaretLayout caretLayout(const Layout& l, std::string_view text, double width, TextAlignment alignment) {
  CaretLayout c;
  c.valid = pango_layout_get_text(l.layout);
  // Only unwrapped layouts are shifted, as in drawText. A height of 0 and no line limit let every
  // line count toward the width.
  if (pango_layout_get_width(l.layout) < 0 && width > 0) {
    const Kept kept = keptLines(l.layout, text, Size{width, 0}, 0);
    // For example, in a box 100 wide with a widest line of 60 at minX 0, Center gives dx 20 and
    // Right gives dx 40.
    const double free = width - kept.measurement.size.width;
    if (alignment == TextAlignment::Center) c.dx = free / 2;
    if (alignment == TextAlignment::Right) c.dx = free;
    c.dx -= kept.minX;
  }
  return c;
}

}  // namespace

Rect textCaretRect(std::string_view text, const Font& font, double width, LineBreakMode mode,
                   TextAlignment alignment, std::size_t offset) {
  // The lock is held until return; the layout is destroyed before it is released, since the shared
  // measuring context is used under it.
  std::lock_guard<std::mutex> lock(detail::textMutex());
  Layout l(detail::measureContext(), text, font, Size{width, 0}, mode, 0, alignment);
  const CaretLayout c = caretLayout(l, text, width, alignment);
  // `offset` is in UTF-16 units, but Pango takes a byte index into the validated text.
  const int index = int(base::utf8OffsetOfUtf16(c.valid, offset));
  PangoRectangle strong;
  pango_layout_get_cursor_pos(l.layout, index, &strong, nullptr);
  Rect r{{strong.x / double(PANGO_SCALE) + c.dx, strong.y / double(PANGO_SCALE)},
         {0, strong.height / double(PANGO_SCALE)}};
  // For empty text, the caret sits at the box's centre or right edge, set outright rather than
  // taken from the cursor position.
  if (text.empty() && width > 0 && pango_layout_get_width(l.layout) < 0) {
    if (alignment == TextAlignment::Center) r.origin.x = width / 2;
    if (alignment == TextAlignment::Right) r.origin.x = width;
  }
  // A zero-height cursor falls back to the font's line height so the caret keeps a size.
  if (r.size.height <= 0) r.size.height = font.lineHeight();
  return r;
}

std::size_t textOffsetAtPoint(std::string_view text, const Font& font, double width, LineBreakMode mode,
                              TextAlignment alignment, Point point) {
  if (text.empty()) return 0;
  std::lock_guard<std::mutex> lock(detail::textMutex());
  Layout l(detail::measureContext(), text, font, Size{width, 0}, mode, 0, alignment);
  const CaretLayout c = caretLayout(l, text, width, alignment);
  int index = 0;
  int trailing = 0;
  // The point is moved into layout coordinates by undoing drawText's shift; negative coordinates
  // clamp to 0.
  pango_layout_xy_to_index(l.layout, toPangoUnits(std::max(0.0, point.x - c.dx)),
                           toPangoUnits(std::max(0.0, point.y)), &index, &trailing);
  const char* start = c.valid.c_str();
  const char* at = start + std::clamp(index, 0, int(c.valid.size()));
  // trailing counts characters past index when the point falls in a character's trailing half. For
  // example, a hit on the right half of "é" at byte 0 steps to byte 2, which is UTF-16 offset 1.
  // The loop stops at the text's end.
  for (; trailing > 0 && *at; --trailing) at = g_utf8_next_char(at);
  return base::utf16Length(std::string_view(start, std::size_t(at - start)));
}

void textCharacterSpans(std::string_view text, const Font& font, std::vector<TextCharacterSpan>& spans) {
  spans.clear();
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(detail::textMutex());
  // Clip with no width gives no line breaks except those in the text, all aligned left.
  Layout l(detail::measureContext(), text, font, Size{0, 0}, LineBreakMode::Clip, 0, TextAlignment::Left);
  const char* laid = pango_layout_get_text(l.layout);
  // There is one span per code point. Any position the iterator never reaches keeps the value
  // resize gives it.
  spans.resize(std::size_t(g_utf8_strlen(laid, -1)));
  // The iterator goes through the characters in visual order, which is the
  // text's own order except in right-to-left runs: count code points on from
  // the last character, and again from the start when it goes back.
  PangoLayoutIter* it = pango_layout_get_iter(l.layout);
  int countedTo = 0;
  std::size_t count = 0;
  do {
    // index is a byte offset. For example, with indices 0, 1 and 3 in a text whose second
    // character takes two bytes, the counts are 0, 1 and 2.
    const int index = pango_layout_iter_get_index(it);
    if (index < countedTo) {
      countedTo = 0;
      count = 0;
    }
    count += std::size_t(g_utf8_strlen(laid + countedTo, index - countedTo));
    countedTo = index;
    // A count at or past the number of code points has no span to fill and is skipped.
    if (count >= spans.size()) continue;
    PangoRectangle box;
    pango_layout_iter_get_char_extents(it, &box);
    const double x = box.x / double(PANGO_SCALE);
    const double width = box.width / double(PANGO_SCALE);
    // A negative width is flipped, e.g. x 50 with width -8 becomes x 42 with width 8.
    spans[count] = width < 0 ? TextCharacterSpan{x + width, -width} : TextCharacterSpan{x, width};
  } while (pango_layout_iter_next_char(it));
  pango_layout_iter_free(it);
}

std::vector<TextLine> textLines(std::string_view text, const Font& font, Size size, LineBreakMode mode,
                                int numberOfLines) {
  std::lock_guard<std::mutex> lock(detail::textMutex());
  Layout l(detail::measureContext(), text, font, size, mode, numberOfLines, TextAlignment::Left);
  // Line indices are bytes into the validated text, not into `text`.
  const std::string_view laid = pango_layout_get_text(l.layout);
  std::vector<TextLine> lines;
  // Lines come in text order: count UTF-16 units once, from line to line.
  std::size_t counted = 0;
  std::size_t units = 0;
  const auto unitsTo = [&](std::size_t byte) {
    // Clamping to counted keeps the running count from going back. For example, "ab cd" wrapped as
    // "ab " and "cd" gives lines (0, 3) and (3, 5).
    byte = std::clamp(byte, counted, laid.size());
    units += base::utf16Length(laid.substr(counted, byte - counted));
    counted = byte;
    return units;
  };
  for (GSList* it = pango_layout_get_lines_readonly(l.layout); it; it = it->next) {
    const auto* line = static_cast<const PangoLayoutLine*>(it->data);
    const std::size_t start = unitsTo(std::size_t(std::max(line->start_index, 0)));
    const std::size_t end = unitsTo(std::size_t(std::max(line->start_index + line->length, 0)));
    lines.push_back({start, end});
  }
  // Callers always get at least one line.
  if (lines.empty()) lines.push_back({0, 0});
  return lines;
}

TextMeasurement measureText(std::string_view text, const Font& font, Size maxSize,
                            LineBreakMode mode, int numberOfLines) {
  if (text.empty()) return {};
  std::lock_guard<std::mutex> lock(detail::textMutex());
  Layout l(detail::measureContext(), text, font, maxSize, mode, numberOfLines,
           TextAlignment::Left);
  return keptLines(l.layout, text, maxSize, numberOfLines).measurement;
}

Size textSize(std::string_view text, const Font& font) {
  // With Clip and no size, this is the unwrapped extent: the widest line by the total height.
  return measureText(text, font, Size{0, 0}, LineBreakMode::Clip, 0).size;
}

double textBaseline(std::string_view text, const Font& font) {
  // Empty text takes its baseline from the font rather than from a layout.
  if (text.empty()) return font.ascender();
  std::lock_guard<std::mutex> lock(detail::textMutex());
  Layout l(detail::measureContext(), text, font, Size{0, 0}, LineBreakMode::Clip, 0, TextAlignment::Left);
  return pango_layout_get_baseline(l.layout) / double(PANGO_SCALE);
}

TextMeasurement drawText(Context& context, std::string_view text, const Rect& rect,
                         const TextStyle& style) {
  if (text.empty() || isNull(rect)) return {};
  const Rect r = standardize(rect);
  std::lock_guard<std::mutex> lock(detail::textMutex());
  cairo_t* cr = detail::ContextAccess::cairo(context);
  // A fresh Pango context updated from cr, so the layout follows the target's transform and font
  // options rather than those of the measuring context; it is released at the end.
  PangoContext* pc = detail::newPangoContext();
  pango_cairo_update_context(cr, pc);
  Layout l(pc, text, style.font, r.size, style.lineBreakMode, style.numberOfLines,
           style.alignment);
  // The measurement uses the style's limits so that the clip and the shift below cover the kept
  // lines only.
  const Kept kept = keptLines(l.layout, text, r.size, style.numberOfLines);

  // Without a layout width (clipping mode) Pango cannot align; shift instead.
  double dx = 0;
  if (pango_layout_get_width(l.layout) < 0 && r.size.width > 0) {
    const double free = r.size.width - kept.measurement.size.width;
    if (style.alignment == TextAlignment::Center) dx = free / 2;
    if (style.alignment == TextAlignment::Right) dx = free;
    dx -= kept.minX;
  }

  // The shadow is set inside a saved state so that it does not outlast this call.
  const bool shadow = style.shadowColor.alpha > 0;
  if (shadow) {
    context.saveGState();
    context.setShadow(style.shadowOffset, style.shadowBlur, style.shadowColor);
  }
  // Both the text colour and the stroke colour are scaled by the context's alpha.
  const double alpha = detail::ContextAccess::alpha(context);
  detail::ContextAccess::withEffects(context, [&](cairo_t* c) {
    cairo_save(c);
    cairo_new_path(c);
    // Keep only the kept lines, and nothing beyond the rect's width.
    const double clipWidth = r.size.width > 0 ? r.size.width : kept.measurement.size.width + dx;
    // A stroke reaches half its width beyond the glyphs: the clip makes room.
    const double outline = std::fabs(style.strokeWidth) * style.font.pointSize() / 100;
    // For example, strokeWidth 3 at 20 points gives an outline of 0.6, so the clip grows by 0.3 on
    // each side.
    cairo_rectangle(c, r.origin.x - outline / 2, r.origin.y - outline / 2, std::max(clipWidth, 0.0) + outline,
                    kept.measurement.size.height + outline);
    cairo_clip(c);
    const Color k = clamped(style.color);
    cairo_set_source_rgba(c, k.red, k.green, k.blue, k.alpha * alpha);
    cairo_move_to(c, r.origin.x + dx, r.origin.y);
    // A zero stroke width draws the glyphs, a positive one strokes only their outline, and a
    // negative one fills and then strokes the same path.
    if (style.strokeWidth == 0) {
      pango_cairo_show_layout(c, l.layout);
    } else {
      pango_cairo_layout_path(c, l.layout);
      if (style.strokeWidth < 0) cairo_fill_preserve(c);
      // Without a stroke colour of its own, the outline takes the text colour.
      const Color s = style.strokeColor.alpha > 0 ? clamped(style.strokeColor) : k;
      cairo_set_source_rgba(c, s.red, s.green, s.blue, s.alpha * alpha);
      // The line width is the outline from above, which has lost its sign through fabs.
      cairo_set_line_width(c, outline);
      cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(c);
    }
    cairo_restore(c);
  });
  if (shadow) context.restoreGState();
  g_object_unref(pc);
  return kept.measurement;
}

// A zero-size rect gives no wrap width and no height limit, and the clip then follows the measured
// text.
Size drawText(Context& context, std::string_view text, Point point, const Font& font,
              Color color) {
  TextStyle style;
  style.font = font;
  style.color = color;
  style.lineBreakMode = LineBreakMode::Clip;
  return drawText(context, text, Rect{point, Size{0, 0}}, style).size;
}

}  // namespace platform::graphics
