#include "platform/ui/displays/keyboard_navigation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/displays/keyboard_action_keys.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/displays/keyboard_reader_walk.h"
#include "platform/ui/displays/keyboard_view_order.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

namespace g = platform::graphics;
using keyboard_order::frontWindow;
using keyboard_order::isShownOnScreen;
using keyboard_order::takesKeyboardFocus;

// What a page key leaves in sight of the page before: one row.
constexpr double kPageOverlap = 44;

g::Rect frameInItsWindow(const View& view) { return view.convertRectTo(view.bounds(), nullptr); }

template <class T>
void gatherViews(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<T>>& out) {
  if (!isShownOnScreen(*view)) return;
  if (auto found = std::dynamic_pointer_cast<T>(view)) out.push_back(found);
  for (const auto& sub : view->subviews()) gatherViews(sub, out);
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

// The way a page key scrolls `scroll`, and how far it can go that way.
struct PageRange {
  bool horizontally = false;
  double least = 0;
  double most = 0;
};

PageRange pageRange(const ScrollView& scroll) {
  PageRange range;
  range.horizontally = canScroll(scroll, true) && !canScroll(scroll, false);
  const g::Size shown = scroll.bounds().size;
  const g::Size content = scroll.contentSize();
  const g::EdgeInsets inset = scroll.contentInset();
  range.least = range.horizontally ? -inset.left : -inset.top;
  range.most = std::max(range.least, range.horizontally ? content.width + inset.right - shown.width
                                                        : content.height + inset.bottom - shown.height);
  return range;
}

// Whether `scroll` can go no further that way.
bool atPageEnd(const ScrollView& scroll, bool forward) {
  const PageRange range = pageRange(scroll);
  const g::Point offset = scroll.contentOffset();
  const double along = range.horizontally ? offset.x : offset.y;
  return forward ? along >= range.most : along <= range.least;
}

}  // namespace

bool scrollByPage(ScrollView& scroll, bool forward) {
  const PageRange range = pageRange(scroll);
  const g::Size shown = scroll.bounds().size;
  const double page = range.horizontally ? shown.width : shown.height;
  const double step = scroll.isPagingEnabled() ? page : std::max(page - kPageOverlap, kPageOverlap);
  g::Point offset = scroll.contentOffset();
  double& along = range.horizontally ? offset.x : offset.y;
  double next = along + (forward ? step : -step);
  // A paging view stops on a page's edge.
  if (scroll.isPagingEnabled()) next = std::round(next / page) * page;
  next = std::clamp(next, range.least, range.most);
  if (next == along) return false;
  along = next;
  scroll.setContentOffset(offset, false);
  return true;
}

namespace {

// Whether a tap in the middle of the part of `view` inside its window would
// reach it: not covered (by its window's views or a higher window, such as
// a HUD's mask), not clipped away. A view that lets touches through to what
// holds it (a tab over its slot in the bar) is reached through that.
bool reachableByTouch(Window& window, const std::shared_ptr<View>& view) {
  const g::Rect shown = g::intersection(frameInItsWindow(*view), window.bounds());
  if (g::isNull(shown) || g::isEmpty(shown)) return false;
  const g::Point onScreen = g::apply(window.layer()->transformToSuperlayer(), g::center(shown));
  if (Application::sharedApplication().windowForPoint(onScreen).get() != &window) return false;
  auto hit = window.hitTest(g::center(shown), nullptr);
  if (!hit) return false;
  if (hit == view || hit->isDescendantOfView(view.get())) return true;
  return !view->isUserInteractionEnabled() && view->isDescendantOfView(hit.get());
}

// Whether the middle of the part of `view` inside its window lies under a
// higher window that takes touches there.
bool coveredByAWindowAbove(Window& window, const View& view) {
  const g::Rect shown = g::intersection(frameInItsWindow(view), window.bounds());
  if (g::isNull(shown) || g::isEmpty(shown)) return false;
  const g::Point onScreen = g::apply(window.layer()->transformToSuperlayer(), g::center(shown));
  auto front = Application::sharedApplication().windowForPoint(onScreen);
  return front && front.get() != &window;
}

// Scrolled wholly out of sight in `list`, which a key may bring it back
// into.
bool scrolledAway(const View& view, const ScrollView& list) {
  const g::Rect inList = view.convertRectTo(view.bounds(), &list);
  return !g::intersects(inList, list.bounds());
}

// The fields and controls in `root` (a window or a list) in reading order:
// a list's own read together where the list lies, including those scrolled
// away, which Tab brings into sight.
void gatherStops(Window& window, const std::shared_ptr<View>& root, const ScrollView* list,
                 std::vector<std::shared_ptr<View>>& out) {
  std::vector<std::shared_ptr<View>> level;
  std::vector<std::shared_ptr<View>> pending(root->subviews().begin(), root->subviews().end());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto view = pending[i];
    if (view->isHidden() || view->alpha() < 0.01) continue;
    if (std::dynamic_pointer_cast<ScrollView>(view)) {
      level.push_back(view);
      continue;
    }
    if (takesKeyboardFocus(*view) &&
        (reachableByTouch(window, view) || (list && scrolledAway(*view, *list)))) {
      level.push_back(view);
    }
    pending.insert(pending.end(), view->subviews().begin(), view->subviews().end());
  }
  keyboard_order::sortInReadingOrder(level);
  for (const auto& view : level) {
    if (auto inner = std::dynamic_pointer_cast<ScrollView>(view)) {
      // Under a window above (a question's dimmed window over it), what the
      // list has scrolled away is as out of reach as what it shows: Tab
      // would go beneath the question and scroll the list behind it.
      gatherStops(window, inner, coveredByAWindowAbove(window, *inner) ? nullptr : inner.get(), out);
    } else {
      out.push_back(view);
    }
  }
}

// Every window's stops, the lowest window's first; what a window above
// covers is left out.
std::vector<std::shared_ptr<View>> keyboardStops() {
  std::vector<std::shared_ptr<View>> stops;
  for (const auto& window : Application::sharedApplication().visibleWindows()) {
    if (isShownOnScreen(*window)) gatherStops(*window, window, nullptr, stops);
  }
  return stops;
}

// Where the keyboard is: the field being typed in, the control in the
// keyboard's focus, else the element the screen reader is on.
std::shared_ptr<View> keyboardPlace() {
  if (auto responder = std::dynamic_pointer_cast<View>(firstResponder())) return responder;
  if (auto control = keyboardFocusedControl()) return control;
  return assistiveFocus();
}

// Tab and Shift+Tab: the next or previous field or control, in reading
// order; a list's rows it has not made yet are made on the way.
bool moveKeyboardFocus(bool forward) {
  auto place = keyboardPlace();
  if (place) keyboard_order::layOutNeighbourRow(*place, forward);
  const auto stops = keyboardStops();
  if (stops.empty()) return false;
  auto current = std::find(stops.begin(), stops.end(), place);
  std::size_t next = 0;
  if (current == stops.end()) {
    next = forward ? 0 : stops.size() - 1;
  } else {
    const std::size_t at = static_cast<std::size_t>(current - stops.begin());
    next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  }
  const auto& stop = stops[next];
  keyboard_order::bringIntoView(*stop);
  if (dynamic_cast<TextInput*>(stop.get())) {
    clearKeyboardFocus();
    return stop->becomeFirstResponder();
  }
  focusControlByKeyboard(stop);
  return true;
}

// Return with no control in the keyboard's focus presses the one the screen
// reader is on (where a new screen or an arrow put it), as that is where the
// courier is.
bool pressFocusedControl() {
  if (pressKeyboardFocusedControl()) return true;
  auto element = assistiveFocus();
  auto window = element ? element->window() : nullptr;
  if (!element || !window || dynamic_cast<TextInput*>(element.get()) || !takesKeyboardFocus(*element)) return false;
  keyboard_order::bringIntoView(*element);
  if (!reachableByTouch(*window, element)) return false;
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
    case Key::Return:
    case Key::Space: return pressFocusedControl();
    case Key::Escape: return performActionKey(AccessibilityActionKey::Escape);
    case Key::F5: return performActionKey(AccessibilityActionKey::Refresh);
    case Key::Delete: return performActionKey(AccessibilityActionKey::Delete);
    case Key::PageDown:
    case Key::PageUp: {
      auto scroll = scrollTarget();
      if (!scroll) return false;
      if (!scrollByPage(*scroll, key == Key::PageDown)) {
        // Nothing more that way: said, so the courier knows the key was heard.
        if (!scroll->isPagingEnabled()) tellListEnd(key == Key::PageDown);
        return true;
      }
      // A screen reader is told where the page left it, as a phone's reader
      // says the page: the rows it shows are laid out first.
      scroll->layoutIfNeeded();
      accessibilityPostNotification(AccessibilityNotification::PageScrolled, base::Value(std::shared_ptr<View>(scroll)));
      // A page that reached the list's end says so after its first row, as
      // the arrows do, or the courier would press on to hear it.
      if (!scroll->isPagingEnabled() && atPageEnd(*scroll, key == Key::PageDown)) tellListEnd(key == Key::PageDown);
      return true;
    }
    case Key::Right:
    case Key::Left: {
      auto pages = pagingTarget();
      return pages && scrollByPage(*pages, key == Key::Right);
    }
    case Key::Down:
    case Key::Up: {
      // Pages that turn downward turn by these; elsewhere they walk the
      // screen reader element by element.
      auto pages = pagingTarget();
      if (pages && canScroll(*pages, false)) return scrollByPage(*pages, key == Key::Down);
      return walkReader(key == Key::Down);
    }
    default: return false;
  }
}

}  // namespace platform::ui
