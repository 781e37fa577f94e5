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

struct AccessibilityCustomAction {
  std::string name;
  // True when it did something.
  std::function<bool()> perform;
};

// Adds `action` to `view`'s, replacing one of the same name.
void addAccessibilityCustomAction(View& view, AccessibilityCustomAction action);
void removeAccessibilityCustomAction(View& view, const std::string& name);
// `view`'s actions, in the order added (a copy: performing one may change them).
std::vector<AccessibilityCustomAction> accessibilityCustomActions(const View& view);

}  // namespace platform::ui
