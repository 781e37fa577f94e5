#include "platform/ui/displays/accessibility_bus/listener_watch.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/threads/run_loop.h"

namespace platform::ui::accessibility_bus {

namespace {

constexpr const char* kRegistryInterface = "org.a11y.atspi.Registry";
constexpr const char* kRegistered = "EventListenerRegistered";
constexpr const char* kMatchRule =
    "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerRegistered'";
// How long the registry may take to list its listeners.
constexpr int kRegistryTimeoutMs = 1000;
// How long the session bus may take to name the accessibility bus.
constexpr int kAddressTimeoutMs = 2000;

struct Watch {
  // A connection of its own: the bridge's takes the registry's signals for
  // itself.
  DBusConnection* bus = nullptr;
  std::function<void()> listening;
  bool pending = false;
  // Told apart from a later watch, so that a turn posted for this one does
  // nothing once it stopped.
  unsigned generation = 0;
};

Watch& watch() {
  static auto* w = new Watch;
  return *w;
}

// The accessibility bus's address, as the bridge finds it: the environment
// names it, else the session bus's launcher tells it.
std::string accessibilityBusAddress() {
  if (const char* named = std::getenv("AT_SPI_BUS_ADDRESS"); named && *named) return named;
  // A private connection, closed once answered: the session bus's shared
  // one would end the process if the bus went away.
  DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
  if (!session) return {};
  dbus_connection_set_exit_on_disconnect(session, FALSE);
  std::string address;
  DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  DBusMessage* reply =
      call ? dbus_connection_send_with_reply_and_block(session, call, kAddressTimeoutMs, nullptr) : nullptr;
  const char* told = nullptr;
  if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &told, DBUS_TYPE_INVALID) && told) {
    address = told;
  }
  if (reply) dbus_message_unref(reply);
  if (call) dbus_message_unref(call);
  dbus_connection_close(session);
  dbus_connection_unref(session);
  return address;
}

// Whether listeners for `event` (a name or a prefix of one, as the
// registry tells it: "Object:", "Object:StateChanged:Focused",
// "Window:Activate", "Object:Announcement:") hear one of `told` (lower case,
// without dashes).
bool hears(std::string event, std::initializer_list<const char*> told) {
  std::erase_if(event, [](char c) { return c == '-'; });
  while (!event.empty() && event.back() == ':') event.pop_back();
  for (char& c : event) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string kind : told) {
    if (kind.rfind(event, 0) == 0) return true;
  }
  return false;
}

// Whether listeners hear a window become active or an element take the focus.
bool hearsFocus(const std::string& event) { return hears(event, {"window:activate", "object:statechanged:focused"}); }

DBusHandlerResult onMessage(DBusConnection*, DBusMessage* message, void*) {
  if (!dbus_message_is_signal(message, kRegistryInterface, kRegistered)) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const char* busName = nullptr;
  const char* event = nullptr;
  if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &busName, DBUS_TYPE_STRING, &event,
                             DBUS_TYPE_INVALID) ||
      !hearsFocus(event)) {
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  // The bridge learns of the listener from the same signal on its own
  // connection, which may be read after this one.
  noteListenersArrived();
  return DBUS_HANDLER_RESULT_HANDLED;
}

// Asks the registry which of the events a reader may hear words by its
// listeners hear.
HeardEvents askRegistryForHeardEvents(DBusConnection* bus) {
  DBusMessage* call = dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                   kRegistryInterface, "GetRegisteredEvents");
  DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(bus, call, kRegistryTimeoutMs, nullptr) : nullptr;
  // Unanswered: as though they did, the way the bridge told them before.
  HeardEvents heard{.announcements = reply == nullptr, .showing = reply == nullptr};
  DBusMessageIter list;
  if (reply && dbus_message_iter_init(reply, &list) && dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_ARRAY) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&list, &entry);
    for (; dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&entry)) {
      DBusMessageIter field;
      dbus_message_iter_recurse(&entry, &field);
      if (!dbus_message_iter_next(&field) || dbus_message_iter_get_arg_type(&field) != DBUS_TYPE_STRING) continue;
      const char* event = nullptr;
      dbus_message_iter_get_basic(&field, &event);
      if (!event) continue;
      heard.announcements = heard.announcements || hears(event, {"object:announcement"});
      heard.showing = heard.showing || hears(event, {"object:statechanged:showing"});
    }
  }
  if (reply) dbus_message_unref(reply);
  if (call) dbus_message_unref(call);
  return heard;
}

}  // namespace

HeardEvents heardEvents() {
  Watch& w = watch();
  // Asked each time, not kept: a listener that just registered is listed
  // before its registration is answered, while the registry's signal
  // saying so may still be on its way.
  return w.bus ? askRegistryForHeardEvents(w.bus) : HeardEvents{};
}

void noteListenersArrived() {
  Watch& w = watch();
  if (w.pending || !w.listening) return;
  w.pending = true;
  // On a later turn, once the bridge has taken in what it was told.
  threads::RunLoop::main().perform([generation = w.generation] {
    Watch& now = watch();
    if (now.generation != generation || !now.listening) return;
    now.pending = false;
    now.listening();
  });
}

bool watchListeners(std::function<void()> listening) {
  stopWatchingListeners();
  Watch& w = watch();
  w.listening = std::move(listening);
  const std::string address = accessibilityBusAddress();
  if (address.empty()) return false;
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), nullptr);
  if (!bus) return false;
  if (!dbus_bus_register(bus, nullptr) || !dbus_connection_add_filter(bus, onMessage, nullptr, nullptr)) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  dbus_bus_add_match(bus, kMatchRule, nullptr);
  // Read in GLib's main context, which the main run loop runs.
  atspi_dbus_connection_setup_with_g_main(bus, nullptr);
  w.bus = bus;
  return true;
}

void stopWatchingListeners() {
  Watch& w = watch();
  ++w.generation;
  w.pending = false;
  w.listening = nullptr;
  if (!w.bus) return;
  dbus_connection_remove_filter(w.bus, onMessage, nullptr);
  dbus_connection_close(w.bus);
  dbus_connection_unref(w.bus);
  w.bus = nullptr;
}

}  // namespace platform::ui::accessibility_bus
