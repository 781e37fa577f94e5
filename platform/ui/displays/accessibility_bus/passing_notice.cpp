#include "platform/ui/displays/accessibility_bus/passing_notice.h"

#include <atk/atk.h>

#include <deque>

#include "platform/ui/displays/accessibility_bus/accessible_object.h"

namespace platform::ui::accessibility_bus {

namespace {

// A reader asks a notice for its name and role some time after it shows:
// the last few are kept for it.
constexpr std::size_t kNoticesKept = 8;

// A plain object says it has no states, which readers take for one that
// has gone: a notice says it shows.
AtkStateSet* noticeStates(AtkObject*) {
  AtkStateSet* states = atk_state_set_new();
  for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE}) {
    atk_state_set_add_state(states, state);
  }
  return states;
}

GType noticeType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(AtkObjectClass);
    info.class_init = [](gpointer klass, gpointer) { ATK_OBJECT_CLASS(klass)->ref_state_set = noticeStates; };
    info.instance_size = sizeof(AtkObject);
    return g_type_register_static(ATK_TYPE_OBJECT, "CourierPassingNotice", &info, GTypeFlags(0));
  }();
  return type;
}

std::deque<AtkObject*>& notices() {
  static auto* kept = new std::deque<AtkObject*>;
  return *kept;
}

}  // namespace

void showPassingNotice(const std::string& text) {
  if (text.empty()) return;
  auto* notice = ATK_OBJECT(g_object_new(noticeType(), nullptr));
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
