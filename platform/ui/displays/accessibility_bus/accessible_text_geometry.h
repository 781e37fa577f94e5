// Where a label's, field's or text view's characters lie on screen, as
// assistive technology asks to read what is under a point or to show what
// it reads (flat review): each character's box in its shown line, from the
// view's font, alignment and the lines it is laid out in. Screen points
// (window origin included). Main thread only.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/graphics/geometry.h"

namespace platform::ui {
class View;
}

namespace platform::ui::accessibility_bus {

// The box of characters [start, end) of the view's accessible text (the
// union of their boxes when they span lines); none for a view without
// text or a range outside it.
std::optional<graphics::Rect> textRangeBox(const View& view, std::size_t start, std::size_t end);

// The character at a screen point: the nearest in the line under it; none
// when the point lies outside the view's text.
std::optional<std::size_t> textOffsetAt(const View& view, graphics::Point point);

}  // namespace platform::ui::accessibility_bus
