#include "map/controls/dz_frame_additions.h"

#include <algorithm>

namespace courier::map::frame {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// The clamped sizes are worked out in single precision.
double clampedLength(double from, double to) {
  return static_cast<double>(std::max(0.0f, static_cast<float>(to) - static_cast<float>(from)));
}
}  // namespace

g::Point origin(const ui::View& view) { return view.frame().origin; }
void setOrigin(ui::View& view, g::Point origin) { view.setFrame(g::Rect{origin, view.frame().size}); }
g::Size size(const ui::View& view) { return view.frame().size; }
void setSize(ui::View& view, g::Size size) { view.setFrame(g::Rect{view.frame().origin, size}); }

double x(const ui::View& view) { return view.frame().origin.x; }
void setX(ui::View& view, double x) {
  g::Rect f = view.frame();
  f.origin.x = x;
  view.setFrame(f);
}
double y(const ui::View& view) { return view.frame().origin.y; }
void setY(ui::View& view, double y) {
  g::Rect f = view.frame();
  f.origin.y = y;
  view.setFrame(f);
}
double width(const ui::View& view) { return view.frame().size.width; }
void setWidth(ui::View& view, double width) {
  g::Rect f = view.frame();
  f.size.width = width;
  view.setFrame(f);
}
double height(const ui::View& view) { return view.frame().size.height; }
void setHeight(ui::View& view, double height) {
  g::Rect f = view.frame();
  f.size.height = height;
  view.setFrame(f);
}

double left(const ui::View& view) { return view.frame().origin.x; }
void setLeft(ui::View& view, double left) {
  g::Rect f = view.frame();
  f.size.width = clampedLength(left, f.origin.x + f.size.width);
  f.origin.x = left;
  view.setFrame(f);
}
double top(const ui::View& view) { return view.frame().origin.y; }
void setTop(ui::View& view, double top) {
  g::Rect f = view.frame();
  f.size.height = clampedLength(top, f.origin.y + f.size.height);
  f.origin.y = top;
  view.setFrame(f);
}
double right(const ui::View& view) {
  const g::Rect f = view.frame();
  return f.origin.x + f.size.width;
}
void setRight(ui::View& view, double right) {
  g::Rect f = view.frame();
  f.size.width = clampedLength(f.origin.x, right);
  view.setFrame(f);
}
double bottom(const ui::View& view) {
  const g::Rect f = view.frame();
  return f.origin.y + f.size.height;
}
void setBottom(ui::View& view, double bottom) {
  g::Rect f = view.frame();
  f.size.height = clampedLength(f.origin.y, bottom);
  view.setFrame(f);
}

}  // namespace courier::map::frame
