#include "platform/ui/displays/keyboard_navigation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

namespace g = platform::graphics;

// What a page key leaves in sight of the page before: one row.
constexpr double kPageOverlap = 44;

bool isShownOnScreen(const View& view) {
  for (const View* v = &view; v; v = v->superview().get()) {
    if (v->isHidden() || v->alpha() < 0.01) return false;
  }
  return true;
}

g::Rect frameInItsWindow(const View& view) { return view.convertRectTo(view.bounds(), nullptr); }

template <class T>
void gatherViews(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<T>>& out) {
  if (!isShownOnScreen(*view)) return;
  if (auto found = std::dynamic_pointer_cast<T>(view)) out.push_back(found);
  for (const auto& sub : view->subviews()) gatherViews(sub, out);
}

std::shared_ptr<Window> frontWindow() {
  auto key = Application::sharedApplication().keyWindow();
  if (key && isShownOnScreen(*key)) return key;
  auto windows = Application::sharedApplication().visibleWindows();
  return windows.empty() ? nullptr : windows.back();
}

bool canScroll(const ScrollView& scroll, bool horizontally) {
  const g::Size content = scroll.contentSize();
  const g::Size shown = scroll.bounds().size;
  return scroll.isScrollEnabled() && (horizontally ? content.width > shown.width : content.height > shown.height);
}

// The scroll view holding the first responder, else the one shown widest
// in the front window.
std::shared_ptr<ScrollView> scrollTarget() {
  auto window = frontWindow();
  if (!window) return nullptr;
  for (auto v = std::dynamic_pointer_cast<View>(firstResponder()); v; v = v->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
    if (scroll && (canScroll(*scroll, false) || canScroll(*scroll, true))) return scroll;
  }
  std::vector<std::shared_ptr<ScrollView>> scrolls;
  gatherViews<ScrollView>(window, scrolls);
  std::shared_ptr<ScrollView> widest;
  double widestArea = 0;
  for (const auto& scroll : scrolls) {
    if (!canScroll(*scroll, false) && !canScroll(*scroll, true)) continue;
    const g::Rect shown = g::intersection(frameInItsWindow(*scroll), window->bounds());
    const double area = g::isNull(shown) ? 0 : shown.size.width * shown.size.height;
    if (area > widestArea) {
      widest = scroll;
      widestArea = area;
    }
  }
  return widest;
}

}  // namespace

bool scrollByPage(ScrollView& scroll, bool forward) {
  const bool horizontally = canScroll(scroll, true) && !canScroll(scroll, false);
  const g::Size shown = scroll.bounds().size;
  const g::Size content = scroll.contentSize();
  const g::EdgeInsets inset = scroll.contentInset();
  const double page = horizontally ? shown.width : shown.height;
  const double step = scroll.isPagingEnabled() ? page : std::max(page - kPageOverlap, kPageOverlap);
  g::Point offset = scroll.contentOffset();
  double& along = horizontally ? offset.x : offset.y;
  const double least = horizontally ? -inset.left : -inset.top;
  const double most = std::max(least, horizontally ? content.width + inset.right - shown.width
                                                   : content.height + inset.bottom - shown.height);
  double next = along + (forward ? step : -step);
  // A paging view stops on a page's edge.
  if (scroll.isPagingEnabled()) next = std::round(next / page) * page;
  next = std::clamp(next, least, most);
  if (next == along) return false;
  along = next;
  scroll.setContentOffset(offset, false);
  return true;
}

namespace {

// What Tab stops at: a field that can take the keyboard, an enabled control
// (a menu's backdrop, which holds its choices, is left out), a tab, or a
// view that says it is a button (a menu's choice, a pin).
bool takesKeyboardFocus(const View& view) {
  if (dynamic_cast<const TextInput*>(&view)) return view.canBecomeFirstResponder();
  if (auto* control = dynamic_cast<const Control*>(&view)) return control->isEnabled() && !view.accessibilityViewIsModal();
  if (auto* tab = dynamic_cast<const TabBarButton*>(&view)) return tab->isEnabled();
  const AccessibilityTraits traits = view.accessibilityTraits();
  return (traits & kAccessibilityTraitButton) && !(traits & kAccessibilityTraitNotEnabled);
}

// Whether a tap in the middle of the part of `view` inside the window would
// reach it: not covered, not clipped away. A view that lets touches through
// to what holds it (a tab over its slot in the bar) is reached through that.
bool reachableByTouch(Window& window, const std::shared_ptr<View>& view) {
  const g::Rect shown = g::intersection(frameInItsWindow(*view), window.bounds());
  if (g::isNull(shown) || g::isEmpty(shown)) return false;
  auto hit = window.hitTest(g::center(shown), nullptr);
  if (!hit) return false;
  if (hit == view || hit->isDescendantOfView(view.get())) return true;
  return !view->isUserInteractionEnabled() && view->isDescendantOfView(hit.get());
}

// Tab and Shift+Tab: the next or previous field or control, in reading
// order.
bool moveKeyboardFocus(bool forward) {
  auto window = frontWindow();
  if (!window) return false;
  std::vector<std::shared_ptr<View>> all;
  gatherViews<View>(window, all);
  std::vector<std::shared_ptr<View>> stops;
  for (const auto& view : all) {
    if (takesKeyboardFocus(*view) && reachableByTouch(*window, view)) stops.push_back(view);
  }
  if (stops.empty()) return false;
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) {
    const g::Rect fa = frameInItsWindow(*a);
    const g::Rect fb = frameInItsWindow(*b);
    if (g::midY(fa) < g::minY(fb) || g::midY(fb) < g::minY(fa)) return g::minY(fa) < g::minY(fb);
    return g::minX(fa) < g::minX(fb);
  });
  auto current = std::find(stops.begin(), stops.end(), std::dynamic_pointer_cast<View>(firstResponder()));
  if (current == stops.end()) current = std::find(stops.begin(), stops.end(), keyboardFocusedControl());
  if (current == stops.end()) current = std::find(stops.begin(), stops.end(), assistiveFocus());
  std::size_t next = 0;
  if (current == stops.end()) {
    next = forward ? 0 : stops.size() - 1;
  } else {
    const std::size_t at = static_cast<std::size_t>(current - stops.begin());
    next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  }
  const auto& stop = stops[next];
  if (dynamic_cast<TextInput*>(stop.get())) {
    clearKeyboardFocus();
    return stop->becomeFirstResponder();
  }
  focusControlByKeyboard(stop);
  return true;
}

// Return with no control in the keyboard's focus presses the one the screen
// reader is on (where a new screen put it), as that is where the courier is.
bool pressFocusedControl() {
  if (pressKeyboardFocusedControl()) return true;
  auto element = assistiveFocus();
  auto window = frontWindow();
  if (!element || !window || dynamic_cast<TextInput*>(element.get()) || !takesKeyboardFocus(*element) ||
      !reachableByTouch(*window, element)) {
    return false;
  }
  focusControlByKeyboard(element);
  return pressKeyboardFocusedControl();
}

std::shared_ptr<ScrollView> pagingTarget() {
  auto scroll = scrollTarget();
  return scroll && scroll->isPagingEnabled() ? scroll : nullptr;
}

}  // namespace

bool navigateByKey(Key key, KeyModifiers modifiers) {
  assertMainThread();
  switch (key) {
    case Key::Tab: return moveKeyboardFocus(!modifiers.shift);
    case Key::Return: return pressFocusedControl();
    case Key::PageDown:
    case Key::PageUp: {
      auto scroll = scrollTarget();
      if (!scroll || !scrollByPage(*scroll, key == Key::PageDown)) return false;
      // A screen reader is told where the page left it, as a phone's reader
      // says the page: the rows it shows are laid out first.
      scroll->layoutIfNeeded();
      accessibilityPostNotification(AccessibilityNotification::PageScrolled, base::Value(std::shared_ptr<View>(scroll)));
      return true;
    }
    case Key::Right:
    case Key::Down:
    case Key::Left:
    case Key::Up: {
      auto pages = pagingTarget();
      return pages && scrollByPage(*pages, key == Key::Right || key == Key::Down);
    }
    default: return false;
  }
}

}  // namespace platform::ui
