#include "platform/ui/views/screen.h"

#include "platform/ui/layers/compositor.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

Screen& Screen::mainScreen() {
  static Screen* screen = new Screen;
  return *screen;
}

g::Rect Screen::applicationFrame() const {
  if (Application::sharedApplication().isStatusBarHidden()) return bounds();
  return g::makeRect(0, kStatusBarHeight, size_.width, size_.height - kStatusBarHeight);
}

void Screen::setSize(const g::Size& size) {
  assertMainThread();
  if (size == size_ || !(size.width > 0) || !(size.height > 0)) return;
  const g::Rect old = bounds();
  size_ = size;
  for (const auto& window : Application::sharedApplication().windows()) {
    if (window->frame() == old) window->setFrame(bounds());
  }
}

double Screen::scale() const { return detail::screenScale(); }

void Screen::setScale(double scale) {
  if (!(scale > 0)) return;
  detail::setScreenScale(scale);
}

}  // namespace platform::ui
