// Rectangles to redraw, kept few and tight: a rectangle joins those it
// overlaps or nearly touches, and only past a maximum are the two whose
// union wastes least joined. Far-apart changes (pictures playing in
// different corners) stay apart, so that what lies between them is not
// redrawn. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/graphics/geometry.h"

namespace platform::ui::detail {

// Adds `rect` to `rects`: joined with every rectangle it overlaps or comes
// within `gap` of (and those the union then reaches), then, while there are
// more than `maximum`, the pair whose union adds least area is joined.
void addDamageRect(std::vector<graphics::Rect>& rects, const graphics::Rect& rect, double gap,
                   std::size_t maximum);

}  // namespace platform::ui::detail
