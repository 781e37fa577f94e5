// Actions a view offers assistive technology beside its press: what a
// gesture does (a swipe's delete, a pull's refresh) named as the user would
// hear it, so that it can be done without the gesture. Kept beside the view,
// not in it, and dropped with it. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// The application's own key that does an action, for readers that never
// invoke actions beside a press: Escape a cancel, F5 (and Ctrl+R) a
// refresh, Delete a removal.
enum class AccessibilityActionKey { None, Escape, Refresh, Delete };

struct AccessibilityCustomAction {
  std::string name;
  // True when it did something.
  std::function<bool()> perform;
  AccessibilityActionKey key = AccessibilityActionKey::None;
};

// Adds `action` to `view`'s, replacing one of the same name.
void addAccessibilityCustomAction(View& view, AccessibilityCustomAction action);
void removeAccessibilityCustomAction(View& view, const std::string& name);
// `view`'s actions, in the order added (a copy: performing one may change them).
std::vector<AccessibilityCustomAction> accessibilityCustomActions(const View& view);

}  // namespace platform::ui
