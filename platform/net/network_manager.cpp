#include "platform/net/network_manager.h"

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/device/dbus_names.h"

namespace platform::net {
namespace {

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
// NM_DEVICE_TYPE_MODEM of NetworkManager's device types.
constexpr guint32 kModemDevice = 8;
// NM_METERED_YES and NM_METERED_GUESS_YES of its metered states.
constexpr guint32 kMetered = 1;
constexpr guint32 kGuessedMetered = 3;

std::optional<guint32> unsignedProperty(GVariant* properties, const char* name) {
  guint32 value = 0;
  if (!g_variant_lookup(properties, name, "u", &value)) return std::nullopt;
  return value;
}

}  // namespace

bool networkManagerSaysMobileData(std::string_view interfaceName) {
  if (interfaceName.empty()) return false;
  GVariant* found = device::askSystemService(kNetworkManager, "/org/freedesktop/NetworkManager", kNetworkManager,
                                             "GetDeviceByIpIface",
                                             g_variant_new("(s)", std::string(interfaceName).c_str()), "(o)");
  if (!found) return false;
  const gchar* path = nullptr;
  g_variant_get(found, "(&o)", &path);
  GVariant* reply = device::askSystemService(kNetworkManager, path, "org.freedesktop.DBus.Properties", "GetAll",
                                             g_variant_new("(s)", kDeviceInterface), "(a{sv})");
  g_variant_unref(found);
  if (!reply) return false;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  const auto type = unsignedProperty(properties, "DeviceType");
  const auto metered = unsignedProperty(properties, "Metered");
  g_variant_unref(properties);
  g_variant_unref(reply);
  return type == kModemDevice || metered == kMetered || metered == kGuessedMetered;
}

}  // namespace platform::net
