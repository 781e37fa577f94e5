#include "platform/ui/views/accessibility.h"

#include "platform/ui/views/view.h"

namespace platform::ui {

namespace {
std::vector<PostedAccessibilityNotification>& posted() {
  static auto* list = new std::vector<PostedAccessibilityNotification>;
  return *list;
}
}  // namespace

void accessibilityPostNotification(AccessibilityNotification notification, base::Value argument) {
  assertMainThread();
  posted().push_back({notification, std::move(argument)});
}

const std::vector<PostedAccessibilityNotification>& postedAccessibilityNotifications() { return posted(); }

void clearPostedAccessibilityNotifications() { posted().clear(); }

}  // namespace platform::ui
