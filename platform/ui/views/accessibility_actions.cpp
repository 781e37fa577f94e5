/*
 * Keeps custom actions in a never-freed table keyed by view address. Each entry holds a weak
 * reference that tells whether the view now at that address is the one that added the actions.
 * Each add first drops entries whose views have gone.
 */
#include "platform/ui/views/accessibility_actions.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/ui/views/view.h"

namespace platform::ui {

namespace {

struct Held {
  std::weak_ptr<View> view;  // tells a view apart from a later one at its address
  std::vector<AccessibilityCustomAction> actions;
};

std::unordered_map<const View*, Held>& heldActions() {
  static auto* held = new std::unordered_map<const View*, Held>;
  return *held;
}

// Forgets the actions of views that have gone.
void dropGone() {
  std::erase_if(heldActions(), [](const auto& entry) { return entry.second.view.expired(); });
}

}  // namespace

void addAccessibilityCustomAction(View& view, AccessibilityCustomAction action) {
  assertMainThread();
  dropGone();
  Held& held = heldActions()[&view];
  // A new entry, or one left by an earlier view at the same address, starts over with this view
  // and no actions.
  if (held.view.lock().get() != &view) held = {view.sharedView(), {}};
  auto same = std::find_if(held.actions.begin(), held.actions.end(),
                           [&](const AccessibilityCustomAction& a) { return a.name == action.name; });
  // An action with the same name is replaced in place and keeps its position.
  if (same != held.actions.end()) {
    *same = std::move(action);
  } else {
    held.actions.push_back(std::move(action));
  }
}

void removeAccessibilityCustomAction(View& view, const std::string& name) {
  assertMainThread();
  auto found = heldActions().find(&view);
  if (found == heldActions().end()) return;
  std::erase_if(found->second.actions, [&](const AccessibilityCustomAction& a) { return a.name == name; });
}

std::vector<AccessibilityCustomAction> accessibilityCustomActions(const View& view) {
  assertMainThread();
  auto found = heldActions().find(&view);
  // Empty for a view with no entry, or whose entry belongs to an earlier view at the same address;
  // otherwise its actions in the order added.
  if (found == heldActions().end() || found->second.view.lock().get() != &view) return {};
  return found->second.actions;
}

}  // namespace platform::ui
