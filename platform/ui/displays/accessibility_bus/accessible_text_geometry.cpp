/*
 * Rebuilds how a text field, text view or label lays out its text (lines, font, alignment and the
 * box the lines sit in), then maps character ranges to screen rectangles and screen points back to
 * character offsets. layoutOf gathers the text and lines through the accessible text calls and
 * picks the box by the view's type. Both public calls measure characters with the font, shift each
 * line by its alignment and place line i at the box's top plus i line heights. onScreen carries a
 * rect from the view into window coordinates and, for views other than a window, through the
 * window layer's transform to its superlayer.
 */
#include "platform/ui/displays/accessibility_bus/accessible_text_geometry.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics/text.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/accessibility_bus/accessible_text.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace g = platform::graphics;

// How a view lays its text out, in its own coordinates.
struct Layout {
  std::u32string text;
  std::vector<TextSpan> lines;
  g::Font font;
  g::TextAlignment alignment = g::TextAlignment::Left;
  g::Rect box;  // the lines' area: its top is the first line's
};

std::optional<Layout> layoutOf(const View& view) {
  const auto text = accessibleText(view);
  const auto look = accessibleTextLook(view);
  if (!text || !look) return std::nullopt;
  Layout layout{codePoints(*text), accessibleLines(view), look->font, g::TextAlignment::Left, view.bounds()};
  // A view with no lines reported reads as one line holding all its text, so lineOf and lineStart
  // always have a line to index.
  if (layout.lines.empty()) layout.lines.push_back({0, layout.text.size()});
  const double lineHeight = layout.font.lineHeight();
  if (const auto* field = dynamic_cast<const TextField*>(&view)) {
    layout.alignment = field->textAlignment();
    const g::Rect area = field->isEditing() ? field->editingRectForBounds(view.bounds())
                                            : field->textRectForBounds(view.bounds());
    // A field shows one line, centred vertically in its text rect or its editing rect. A rect 20
    // points high from y 10 with a 16-point line puts the box at y 12, one line high.
    layout.box = {{g::minX(area), g::midY(area) - lineHeight / 2}, {area.size.width, lineHeight}};
  } else if (const auto* textView = dynamic_cast<const TextView*>(&view)) {
    layout.alignment = textView->textAlignment();
    // A text view's lines start inside its bounds, inset by its container inset.
    layout.box = g::inset(view.bounds(), textView->textContainerInset());
  } else if (const auto* label = dynamic_cast<const Label*>(&view)) {
    layout.alignment = label->textAlignment();
    const g::Rect area = label->textRectForBounds(view.bounds(), label->numberOfLines());
    // The label's text rect sets only the vertical place. The box spans the full bounds width, so
    // alignment is measured across the whole view.
    layout.box = {{g::minX(view.bounds()), g::minY(area)}, {view.bounds().size.width, area.size.height}};
  }
  return layout;
}

double widthOf(const Layout& layout, std::size_t start, std::size_t end) {
  // Measures the UTF-8 of the range with the layout's font. An empty or reversed range is zero
  // wide and needs no measuring.
  return end > start ? g::textSize(toUtf8(layout.text, start, end), layout.font).width : 0;
}

// Where line `index` starts, by the view's alignment.
double lineStart(const Layout& layout, std::size_t index) {
  const TextSpan line = layout.lines[index];
  // Centre alignment puts half the spare width before the line, right alignment all of it. A
  // 40-point line in a 100-point box starts 30 points in when centred and 60 points in when
  // right-aligned; other alignments start at the box's left.
  const double spare = layout.box.size.width - widthOf(layout, line.start, line.end);
  switch (layout.alignment) {
    case g::TextAlignment::Center: return g::minX(layout.box) + spare / 2;
    case g::TextAlignment::Right: return g::minX(layout.box) + spare;
    default: return g::minX(layout.box);
  }
}

std::size_t lineOf(const Layout& layout, std::size_t offset) {
  for (std::size_t i = layout.lines.size(); i-- > 0;) {
    if (layout.lines[i].start <= offset) return i;
  }
  return 0;
}

// The view's own rect `r` in screen points.
g::Rect onScreen(const View& view, const g::Rect& r) {
  const g::Rect inWindow = view.convertRectTo(r, nullptr);
  // A window's rect is used as converted; any other view also takes its window layer's transform.
  auto window = dynamic_cast<const Window*>(&view) ? nullptr : view.window();
  return window ? g::apply(window->layer()->transformToSuperlayer(), inWindow) : inWindow;
}

}  // namespace

std::optional<graphics::Rect> textRangeBox(const View& view, std::size_t start, std::size_t end) {
  const auto layout = layoutOf(view);
  if (!layout || start > end || end > layout->text.size()) return std::nullopt;
  const double lineHeight = layout->font.lineHeight();
  g::Rect box = g::nullRect();
  // last is the range's final character, or start itself for an empty range. That way an empty
  // range still finds its line and gets a zero-wide box at that place.
  const std::size_t last = std::max(start, end == start ? end : end - 1);
  for (std::size_t i = lineOf(*layout, start); i <= lineOf(*layout, last) && i < layout->lines.size(); ++i) {
    const TextSpan line = layout->lines[i];
    const std::size_t from = std::max(start, line.start);
    const std::size_t to = std::min(end, line.end);
    // x is the line's aligned start plus the width of the line's characters before the range. Each
    // visited line adds a box one line high at its row, and the union covers them all.
    const double x = lineStart(*layout, i) + widthOf(*layout, line.start, from);
    const double y = g::minY(layout->box) + static_cast<double>(i) * lineHeight;
    box = g::unionRect(box, {{x, y}, {widthOf(*layout, from, std::max(from, to)), lineHeight}});
  }
  // A null union means no line was visited.
  if (g::isNull(box)) return std::nullopt;
  return onScreen(view, box);
}

std::optional<std::size_t> textOffsetAt(const View& view, graphics::Point point) {
  const auto layout = layoutOf(view);
  if (!layout) return std::nullopt;
  const g::Rect whole = onScreen(view, view.bounds());
  if (!g::contains(whole, point)) return std::nullopt;
  // Back to the view's own points (no turn between the two).
  const g::Point local{point.x - g::minX(whole) + g::minX(view.bounds()),
                       point.y - g::minY(whole) + g::minY(view.bounds())};
  const double lineHeight = layout->font.lineHeight();
  if (local.y < g::minY(layout->box)) return std::nullopt;
  // The row counts whole line heights below the box's top: 40 points down with 16-point lines is
  // row 2. A point below the last line gives nothing.
  const auto index = static_cast<std::size_t>((local.y - g::minY(layout->box)) / lineHeight);
  if (index >= layout->lines.size()) return std::nullopt;
  const TextSpan line = layout->lines[index];
  const double left = lineStart(*layout, index);
  for (std::size_t i = line.start; i < line.end; ++i) {
    // Takes the first character whose right edge lies past the point. A point beyond the line's
    // last character gives the line's end.
    if (local.x < left + widthOf(*layout, line.start, i + 1)) return i;
  }
  return line.end;
}

}  // namespace platform::ui::accessibility_bus
