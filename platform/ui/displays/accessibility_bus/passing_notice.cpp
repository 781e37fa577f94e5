#include "platform/ui/displays/accessibility_bus/passing_notice.h"

#include <atk/atk.h>

#include <deque>

#include "platform/ui/displays/accessibility_bus/accessible_object.h"

namespace platform::ui::accessibility_bus {

namespace {

// A reader asks a notice for its name and role some time after it shows:
// the last few are kept for it.
constexpr std::size_t kNoticesKept = 8;

std::deque<AtkObject*>& notices() {
  static auto* kept = new std::deque<AtkObject*>;
  return *kept;
}

}  // namespace

void showPassingNotice(const std::string& text) {
  if (text.empty()) return;
  auto* notice = ATK_OBJECT(g_object_new(ATK_TYPE_OBJECT, nullptr));
  atk_object_set_role(notice, ATK_ROLE_NOTIFICATION);
  atk_object_set_name(notice, text.c_str());
  atk_object_set_parent(notice, applicationAccessible());
  notices().push_back(notice);
  atk_object_notify_state_change(notice, ATK_STATE_SHOWING, TRUE);
  while (notices().size() > kNoticesKept) {
    g_object_unref(notices().front());
    notices().pop_front();
  }
}

void dropPassingNotices() {
  for (AtkObject* notice : notices()) g_object_unref(notice);
  notices().clear();
}

}  // namespace platform::ui::accessibility_bus
