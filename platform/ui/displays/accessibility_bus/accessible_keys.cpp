/*
 * Keeps the key listeners the ATK bridge adds through the util class hooks and shows each key,
 * built into an ATK key event, to every listener in the order added.
 */
#include "platform/ui/displays/accessibility_bus/accessible_keys.h"

#include <atk/atk.h>

#include <utility>
#include <vector>

namespace platform::ui::accessibility_bus {

namespace {

struct KeyListener {
  guint id;
  AtkKeySnoopFunc function;
  gpointer data;
};

// Allocated and never freed, so the list stays usable through static teardown.
std::vector<KeyListener>& keyListeners() {
  static auto* listeners = new std::vector<KeyListener>;
  return *listeners;
}

guint addKeyListener(AtkKeySnoopFunc function, gpointer data) {
  // Ids count up from 1, one per listener added.
  static guint lastId = 0;
  keyListeners().push_back({++lastId, function, data});
  return lastId;
}

void removeKeyListener(guint id) {
  // An id that is not listed removes nothing.
  std::erase_if(keyListeners(), [id](const KeyListener& l) { return l.id == id; });
}

}  // namespace

void installKeyHooks(AtkUtilClass* util) {
  util->add_key_event_listener = addKeyListener;
  util->remove_key_event_listener = removeKeyListener;
}

bool tellKeyListeners(const DesktopKey& key) {
  // The event's string points into this copy, which lives until every listener has returned.
  std::string name = key.name;
  AtkKeyEventStruct event{};
  event.type = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  event.state = key.modifiers;
  event.keyval = key.keysym;
  event.length = static_cast<gint>(key.text.size());
  event.string = name.data();
  event.keycode = key.keycode;
  event.timestamp = key.time;
  // A copy: a listener may remove itself.
  const std::vector<KeyListener> listeners = keyListeners();
  bool taken = false;
  // Every listener sees the key even after one has taken it.
  for (const auto& listener : listeners) {
    if (listener.function(&event, listener.data) != 0) taken = true;
  }
  return taken;
}

}  // namespace platform::ui::accessibility_bus
