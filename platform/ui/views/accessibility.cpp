/*
 * Records every posted notification in a list that is never freed and forwards each one to the
 * single installed observer, held as a raw pointer. Text-input changes are only forwarded, not
 * recorded.
 */
#include "platform/ui/views/accessibility.h"

#include "platform/ui/views/view.h"

namespace platform::ui {

namespace {
std::vector<PostedAccessibilityNotification>& posted() {
  static auto* list = new std::vector<PostedAccessibilityNotification>;
  return *list;
}
AccessibilityObserver* installedObserver = nullptr;
}  // namespace

void accessibilityPostNotification(AccessibilityNotification notification, base::Value argument) {
  assertMainThread();
  // Recorded before the observer hears of it, so an observer that reads the list already sees this
  // post.
  posted().push_back({notification, argument});
  if (installedObserver) installedObserver->accessibilityNotificationPosted(notification, argument);
}

void accessibilityTextInputChanged(View& view) {
  if (installedObserver) installedObserver->accessibilityTextInputChanged(view);
}

void setAccessibilityObserver(AccessibilityObserver* observer) {
  assertMainThread();
  installedObserver = observer;
}

AccessibilityObserver* accessibilityObserver() { return installedObserver; }

const std::vector<PostedAccessibilityNotification>& postedAccessibilityNotifications() { return posted(); }

// Clears the record only; the observer is unaffected.
void clearPostedAccessibilityNotifications() { posted().clear(); }

}  // namespace platform::ui
