#include "platform/net/network_manager.h"

#include <gio/gio.h>

#include <string>

#include "platform/device/dbus_names.h"

namespace platform::net {
namespace {

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
// NM_DEVICE_TYPE_MODEM of NetworkManager's device types.
constexpr guint32 kNetworkManagerModemDevice = 8;

}  // namespace

bool networkManagerSaysModem(std::string_view interfaceName) {
  if (interfaceName.empty()) return false;
  GVariant* found = device::askSystemService(kNetworkManager, "/org/freedesktop/NetworkManager", kNetworkManager,
                                             "GetDeviceByIpIface",
                                             g_variant_new("(s)", std::string(interfaceName).c_str()), "(o)");
  if (!found) return false;
  const gchar* path = nullptr;
  g_variant_get(found, "(&o)", &path);
  GVariant* type = device::askSystemService(kNetworkManager, path, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", "org.freedesktop.NetworkManager.Device", "DeviceType"),
                                            "(v)");
  g_variant_unref(found);
  if (!type) return false;
  GVariant* value = nullptr;
  g_variant_get(type, "(v)", &value);
  const bool modem = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) && g_variant_get_uint32(value) == kNetworkManagerModemDevice;
  g_variant_unref(value);
  g_variant_unref(type);
  return modem;
}

}  // namespace platform::net
