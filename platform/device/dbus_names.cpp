/*
 * Synchronous D-Bus helpers: asking the bus daemon whether a name is owned or activatable,
 * reaching the session or system bus without starting one, and calling a system service with a
 * short timeout. Each bus call blocks the calling thread until its reply or its timeout.
 */
#include "platform/device/dbus_names.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace platform::device {
namespace {

constexpr int kCallTimeoutMs = 5000;

// Calls the bus daemon itself; nullptr when the call fails, times out after five seconds, or the
// reply is not of replyType.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* replyType) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                     kCallTimeoutMs, nullptr, nullptr);
}

}  // namespace

bool busOffersName(GDBusConnection* bus, const char* name) {
  gboolean found = FALSE;
  if (GVariant* reply = askBus(bus, "NameHasOwner", g_variant_new("(s)", name), "(b)")) {
    g_variant_get(reply, "(b)", &found);
    g_variant_unref(reply);
  }
  if (found) return true;
  // Reached also when NameHasOwner failed; the whole list is scanned, and found stays true once a
  // name matches.
  GVariant* reply = askBus(bus, "ListActivatableNames", nullptr, "(as)");
  if (!reply) return false;
  GVariantIter* names = nullptr;
  const char* each = nullptr;
  g_variant_get(reply, "(as)", &names);
  while (g_variant_iter_loop(names, "&s", &each)) found = found || std::strcmp(each, name) == 0;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

bool sessionBusIsRunning() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  // Where the variable is missing GIO would look for the user's bus socket,
  // then launch a bus of its own (dbus-launch); only the socket is welcome.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  // Only a socket at $XDG_RUNTIME_DIR/bus counts here; a non-empty address variable above is taken
  // without being checked.
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

GDBusConnection* sharedBusConnection(GBusType type) {
  if (type == G_BUS_TYPE_SESSION && !sessionBusIsRunning()) return nullptr;
  GDBusConnection* bus = g_bus_get_sync(type, nullptr, nullptr);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

GDBusConnection* systemBusConnection() {
  // Resolved on every call, so a changed DBUS_SYSTEM_BUS_ADDRESS gets a connection of its own in
  // the map.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  const std::string key = address;
  g_free(address);
  static std::mutex mutex;
  // Allocated and never freed, so no destructor tears the cached connections down at exit.
  static auto* connections = new std::map<std::string, GDBusConnection*>();
  std::lock_guard lock(mutex);
  GDBusConnection*& connection = (*connections)[key];
  // A connection that has closed is dropped and made anew; a failed attempt leaves the entry null,
  // so the next call tries again.
  if (connection && g_dbus_connection_is_closed(connection)) {
    g_object_unref(connection);
    connection = nullptr;
  }
  if (!connection) {
    connection = g_dbus_connection_new_for_address_sync(
        key.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection) return nullptr;
    g_dbus_connection_set_exit_on_close(connection, FALSE);
  }
  // The map keeps its own reference; the caller gets another.
  return static_cast<GDBusConnection*>(g_object_ref(connection));
}

GVariant* askSystemService(const char* service, const char* object, const char* interface, const char* method,
                           GVariant* arguments, const char* replyType) {
  GDBusConnection* bus = systemBusConnection();
  if (bus == nullptr) {
    // A floating arguments value is otherwise consumed by the call; sinking and releasing it here
    // keeps that rule on this path too.
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  // No auto-start: a service that is not running has nothing to say.
  GVariant* reply = g_dbus_connection_call_sync(bus, service, object, interface, method, arguments,
                                                replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

}  // namespace platform::device
