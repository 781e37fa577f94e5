/*
 * Tells each text to readers as a new ATK object of a subtype registered here. The object has the
 * notification role, is named by the text and has the application's accessible as its parent, and
 * is announced by a change of its showing state. The subtype's overrides note each question a
 * reader asks the newest notice, which newestNoticeBeingRead uses to judge whether it is still
 * being read. A deque holds one reference to each of the last kNoticesKept notices: older ones are
 * released as new ones come, and dropPassingNotices releases them all.
 */
#include "platform/ui/displays/accessibility_bus/passing_notice.h"

#include <atk/atk.h>

#include <chrono>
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
  // Every notice gives these same four states, whatever else happens to it.
  AtkStateSet* states = atk_state_set_new();
  for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_SHOWING, ATK_STATE_VISIBLE}) {
    atk_state_set_add_state(states, state);
  }
  return states;
}

// How the newest notice is being read. Questions the bridge asks while it
// tells the notice (before `told`) are not a reader's.
struct NewestNotice {
  AtkObject* notice = nullptr;
  bool told = false;
  bool named = false;
  std::chrono::steady_clock::time_point lastAsked;
};

NewestNotice& newestNotice() {
  static NewestNotice reading;
  return reading;
}

void noteAsked(AtkObject* notice, bool forName) {
  NewestNotice& reading = newestNotice();
  // Questions about an older notice, or asked before the bridge has finished telling this one,
  // change nothing. A name question marks it named, and any question moves lastAsked on.
  if (notice != reading.notice || !reading.told) return;
  reading.named = reading.named || forName;
  reading.lastAsked = std::chrono::steady_clock::now();
}

AtkObjectClass* noticeParentClass = nullptr;

GType noticeType() {
  // Registered once, by the static's initializer on the first call. class_init keeps the parent
  // class, so each override can note the question and then answer as a plain AtkObject would;
  // states are the exception.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(AtkObjectClass);
    info.class_init = [](gpointer klass, gpointer) {
      noticeParentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
      auto* object = ATK_OBJECT_CLASS(klass);
      object->get_name = [](AtkObject* notice) {
        noteAsked(notice, true);
        return noticeParentClass->get_name(notice);
      };
      object->get_role = [](AtkObject* notice) {
        noteAsked(notice, false);
        return noticeParentClass->get_role(notice);
      };
      object->ref_state_set = [](AtkObject* notice) {
        noteAsked(notice, false);
        return noticeStates(notice);
      };
      object->get_attributes = [](AtkObject* notice) {
        noteAsked(notice, false);
        return noticeParentClass->get_attributes ? noticeParentClass->get_attributes(notice) : nullptr;
      };
      object->ref_relation_set = [](AtkObject* notice) {
        noteAsked(notice, false);
        return noticeParentClass->ref_relation_set(notice);
      };
    };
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
  // Reset before the state change is told: questions the bridge asks while telling it find told
  // false and are not taken for a reader's.
  newestNotice() = NewestNotice{};
  newestNotice().notice = notice;
  atk_object_notify_state_change(notice, ATK_STATE_SHOWING, TRUE);
  newestNotice().told = true;
  // With eight kept, pushing the ninth notice releases the first.
  while (notices().size() > kNoticesKept) {
    g_object_unref(notices().front());
    notices().pop_front();
  }
}

void dropPassingNotices() {
  for (AtkObject* notice : notices()) g_object_unref(notice);
  notices().clear();
  newestNotice() = {};
}

bool newestNoticeBeingRead(double quietSeconds) {
  const NewestNotice& reading = newestNotice();
  if (!reading.notice) return false;
  // A notice not yet asked its name counts as still waiting. Asked 0.3 seconds ago with
  // quietSeconds 0.5: true; asked 0.7 seconds ago: false.
  if (!reading.named) return true;
  return std::chrono::steady_clock::now() - reading.lastAsked < std::chrono::duration<double>(quietSeconds);
}

}  // namespace platform::ui::accessibility_bus
