/*
 * Implements the frame accessors as read-modify-write over the view's frame. editFrame reads the
 * frame, lets a lambda change one part and sets the frame back, so each setter makes exactly one
 * setFrame call. The edge setters derive the new width or height with clampedLength, which floors
 * it at zero.
 */
#include "map/controls/dz_frame_additions.h"

#include <algorithm>

namespace courier::map::frame {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// The clamped sizes are worked out in single precision.
double clampedLength(double from, double to) {
  // The subtraction is done in float, so coordinates beyond float precision are rounded. For
  // example, from 50 to 30 gives -20, which clamps to 0.
  return static_cast<double>(std::max(0.0f, static_cast<float>(to) - static_cast<float>(from)));
}

// Changes the frame through `change` and sets it once.
template <class Change>
void editFrame(ui::View& view, Change change) {
  // Works on a copy, so the view sees only the final frame.
  g::Rect f = view.frame();
  change(f);
  view.setFrame(f);
}

}  // namespace

g::Point origin(const ui::View& view) { return view.frame().origin; }
void setOrigin(ui::View& view, g::Point origin) { editFrame(view, [&](g::Rect& f) { f.origin = origin; }); }
g::Size size(const ui::View& view) { return view.frame().size; }
void setSize(ui::View& view, g::Size size) { editFrame(view, [&](g::Rect& f) { f.size = size; }); }

double x(const ui::View& view) { return view.frame().origin.x; }
void setX(ui::View& view, double x) { editFrame(view, [&](g::Rect& f) { f.origin.x = x; }); }
double y(const ui::View& view) { return view.frame().origin.y; }
void setY(ui::View& view, double y) { editFrame(view, [&](g::Rect& f) { f.origin.y = y; }); }
double width(const ui::View& view) { return view.frame().size.width; }
void setWidth(ui::View& view, double width) { editFrame(view, [&](g::Rect& f) { f.size.width = width; }); }
double height(const ui::View& view) { return view.frame().size.height; }
void setHeight(ui::View& view, double height) { editFrame(view, [&](g::Rect& f) { f.size.height = height; }); }

double left(const ui::View& view) { return view.frame().origin.x; }
void setLeft(ui::View& view, double left) {
  editFrame(view, [&](g::Rect& f) {
    // The width is taken from the old right edge before the origin moves. For x 10 and width 100
    // (right edge 110), setLeft(30) gives width 80 at x 30, and setLeft(150) gives width 0.
    f.size.width = clampedLength(left, f.origin.x + f.size.width);
    f.origin.x = left;
  });
}
double top(const ui::View& view) { return view.frame().origin.y; }
void setTop(ui::View& view, double top) {
  editFrame(view, [&](g::Rect& f) {
    // Same order as setLeft: the height is computed from the old bottom edge before the origin
    // changes.
    f.size.height = clampedLength(top, f.origin.y + f.size.height);
    f.origin.y = top;
  });
}
double right(const ui::View& view) { return view.frame().origin.x + view.frame().size.width; }
void setRight(ui::View& view, double right) {
  // The origin stays put; with x 10, setRight(5) leaves width 0 instead of a negative width.
  editFrame(view, [&](g::Rect& f) { f.size.width = clampedLength(f.origin.x, right); });
}
double bottom(const ui::View& view) { return view.frame().origin.y + view.frame().size.height; }
void setBottom(ui::View& view, double bottom) {
  editFrame(view, [&](g::Rect& f) { f.size.height = clampedLength(f.origin.y, bottom); });
}

}  // namespace courier::map::frame
