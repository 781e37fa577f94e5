#include "platform/ui/displays/keyboard_action_keys.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/displays/keyboard_view_order.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

bool offers(const View& view, AccessibilityActionKey key) {
  for (const auto& action : accessibilityCustomActions(view)) {
    if (action.key == key && action.perform) return true;
  }
  return false;
}

bool offeredUpFrom(std::shared_ptr<View> view, AccessibilityActionKey key) {
  for (; view; view = view->superview()) {
    if (offers(*view, key)) return true;
  }
  return false;
}

bool performOn(const View& view, AccessibilityActionKey key) {
  for (const auto& action : accessibilityCustomActions(view)) {
    if (action.key == key && action.perform && action.perform()) return true;
  }
  return false;
}

// `view` and what holds it, innermost first.
bool performUpFrom(std::shared_ptr<View> view, AccessibilityActionKey key) {
  for (; view; view = view->superview()) {
    if (performOn(*view, key)) return true;
  }
  return false;
}

bool performInside(const std::shared_ptr<View>& view, AccessibilityActionKey key) {
  if (!keyboard_order::isShownOnScreen(*view)) return false;
  if (performOn(*view, key)) return true;
  for (const auto& sub : view->subviews()) {
    if (performInside(sub, key)) return true;
  }
  return false;
}

// The largest list shown in the front window.
std::shared_ptr<ScrollView> listInFront() {
  auto window = keyboard_order::frontWindow();
  if (!window) return nullptr;
  std::vector<std::shared_ptr<View>> pending = {window};
  std::shared_ptr<ScrollView> largest;
  double largestArea = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto& view = pending[i];
    if (!keyboard_order::isShownOnScreen(*view)) continue;
    if (auto scroll = std::dynamic_pointer_cast<ScrollView>(view); scroll && !scroll->isPagingEnabled()) {
      const double area = scroll->bounds().size.width * scroll->bounds().size.height;
      if (area > largestArea) {
        largest = scroll;
        largestArea = area;
      }
    }
    for (const auto& sub : view->subviews()) pending.push_back(sub);
  }
  return largest;
}

}  // namespace

bool performActionKey(AccessibilityActionKey key) {
  assertMainThread();
  // These keys are presses, as taps are, and go nowhere while taps go
  // nowhere (a screen sliding, the log-out waiting for the reader).
  if (Application::sharedApplication().isIgnoringInteractionEvents()) return true;
  auto reader = assistiveFocus();
  auto control = keyboardFocusedControl();
  switch (key) {
    case AccessibilityActionKey::Escape: {
      // What the reader is on first, then whatever shows, highest window
      // first (a HUD over the screen).
      if (performUpFrom(control ? control : reader, key)) return true;
      auto windows = Application::sharedApplication().visibleWindows();
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (performInside(*it, key)) return true;
      }
      return false;
    }
    case AccessibilityActionKey::Refresh: {
      auto from = control ? control : reader;
      if (performUpFrom(from, key)) return true;
      auto list = listInFront();
      if (list && performOn(*list, key)) return true;
      // A screen with nothing to refresh says so, or the courier cannot tell
      // the key from one unheard. A refresh already under way is told by
      // its own strip.
      if (!offeredUpFrom(from, key) && !(list && offers(*list, key))) {
        accessibilityPostNotification(AccessibilityNotification::Announcement, base::Value(std::string(kNothingToRefreshText)));
        return true;
      }
      return false;
    }
    case AccessibilityActionKey::Delete: return performUpFrom(control ? control : reader, key);
    case AccessibilityActionKey::None: return false;
  }
  return false;
}

}  // namespace platform::ui
