#include "platform/device/dbus_names.h"

#include <cstring>

namespace platform::device {
namespace {

constexpr int kCallTimeoutMs = 5000;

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

GDBusConnection* sharedBusConnection(GBusType type) {
  GDBusConnection* bus = g_bus_get_sync(type, nullptr, nullptr);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace platform::device
