/*
 * Stores the screen size for portrait and derives the bounds from the status bar orientation,
 * swapping width and height in either landscape. When the size changes the bounds, or
 * boundsDidTurn is called after a turn, windows whose frame equalled the old bounds get the new
 * ones, while other windows keep their frames. The scale is read from and written to
 * detail::screenScale.
 */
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

g::Rect Screen::bounds() const {
  const auto o = Application::sharedApplication().statusBarOrientation();
  const bool landscape = o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
  return {{0, 0}, landscape ? g::Size{size_.height, size_.width} : size_};
}

g::Rect Screen::applicationFrame() const {
  const g::Rect b = bounds();
  if (Application::sharedApplication().isStatusBarHidden()) return b;
  // With the default 375 x 667 portrait size and the bar shown, this gives origin (0, 20) and size
  // 375 x 647.
  return g::makeRect(0, kStatusBarHeight, b.size.width, b.size.height - kStatusBarHeight);
}

void Screen::setSize(const g::Size& size) {
  assertMainThread();
  if (size == size_ || !(size.width > 0) || !(size.height > 0)) return;
  const g::Rect old = bounds();
  size_ = size;
  boundsDidTurn(old);
}

void Screen::boundsDidTurn(const g::Rect& before) {
  const g::Rect now = bounds();
  if (now == before) return;
  for (const auto& window : Application::sharedApplication().windows()) {
    if (window->frame() == before) window->setFrame(now);
  }
}

double Screen::scale() const { return detail::screenScale(); }

void Screen::setScale(double scale) {
  if (!(scale > 0)) return;
  detail::setScreenScale(scale);
}

}  // namespace platform::ui
