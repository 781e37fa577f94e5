/*
 * Converts a touch's window locations into a view's coordinates through its window, and picks an
 * event's touches by their hit-tested view.
 */
#include "platform/ui/views/touch.h"

#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

g::Point toView(g::Point windowPoint, const Touch& touch, const View* view) {
  if (!view) return windowPoint;
  auto window = touch.window();
  // If the window has gone, the null is passed on, and the conversion is from this view's root.
  return view->convertPointFrom(windowPoint, window.get());
}

}  // namespace

g::Point Touch::locationInView(const View* view) const { return toView(location_, *this, view); }

g::Point Touch::previousLocationInView(const View* view) const { return toView(previous_, *this, view); }

void Touch::moveTo(g::Point windowLocation) {
  previous_ = location_;
  location_ = windowLocation;
}

// The view pointers are compared by address. A touch whose view is gone reports null, so it
// matches a null query.
TouchSet Event::touchesForView(const View* view) const {
  TouchSet result;
  for (const auto& t : touches_) {
    if (t->view().get() == view) result.push_back(t);
  }
  return result;
}

}  // namespace platform::ui
