/*
 * Asks NetworkManager over the system bus, through device::askSystemService, whether an interface
 * counts as mobile data and which proxy script URL DHCP gave. Each question is a short chain of
 * blocking calls: find an object path, then read its properties with Get or GetAll. Every reply is
 * unreferenced once read. A missing reply at any step ends the question with false or nullopt,
 * never an error. The proxy question gathers connection paths first, then reads each connection's
 * DHCPv4 options in turn.
 */
#include "platform/net/network_manager.h"

#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

// A property of an object of NetworkManager's, as a new reference; nullptr
// when it cannot be had.
GVariant* propertyOf(const char* object, const char* interface, const char* name) {
  GVariant* reply = device::askSystemService(kNetworkManager, object, "org.freedesktop.DBus.Properties", "Get",
                                             g_variant_new("(ss)", interface, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // "(v)" unboxes the variant into a reference of its own, so the reply can be dropped before the
  // value is returned.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// Option 252 of one active connection's DHCPv4 configuration.
std::optional<std::string> scriptUrlOfConnection(const char* connection) {
  GVariant* config = propertyOf(connection, "org.freedesktop.NetworkManager.Connection.Active", "Dhcp4Config");
  if (!config) return std::nullopt;
  // The path is copied into a std::string before the variant is unreferenced. A value that is not
  // a path is handled like "/", which means the connection has no DHCPv4 configuration.
  std::string configPath = g_variant_is_of_type(config, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(config, nullptr) : "/";
  g_variant_unref(config);
  if (configPath == "/") return std::nullopt;
  GVariant* options = propertyOf(configPath.c_str(), "org.freedesktop.NetworkManager.DHCP4Config", "Options");
  if (!options) return std::nullopt;
  std::optional<std::string> url;
  if (g_variant_is_of_type(options, G_VARIANT_TYPE("a{sv}"))) {
    const gchar* text = nullptr;
    // "&s" borrows the text from `options`, so it is copied into `url` before the unref below.
    // Empty text counts as no URL.
    if (g_variant_lookup(options, "wpad", "&s", &text) && text && *text) url = text;
  }
  g_variant_unref(options);
  return url;
}

std::optional<guint32> unsignedProperty(GVariant* properties, const char* name) {
  guint32 value = 0;
  // The lookup fails when the key is missing or holds another type. The resulting nullopt then
  // equals none of the constants compared with it.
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
  // `path` is borrowed from `found`, so `found` is unreferenced only after the GetAll call has
  // used it.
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
  // For example, a Wi-Fi device with Metered 3 gives true. A device whose Metered property is
  // missing gives false, unless it is a modem.
  return type == kModemDevice || metered == kMetered || metered == kGuessedMetered;
}

std::optional<std::string> networkManagerProxyScriptUrl() {
  constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
  std::vector<std::string> connections;
  // The primary connection is listed first so that its URL wins. It usually appears again among
  // the active connections, and the check below skips it the second time.
  if (GVariant* primary = propertyOf(kManagerPath, kNetworkManager, "PrimaryConnection")) {
    if (g_variant_is_of_type(primary, G_VARIANT_TYPE_OBJECT_PATH)) connections.emplace_back(g_variant_get_string(primary, nullptr));
    g_variant_unref(primary);
  }
  if (GVariant* active = propertyOf(kManagerPath, kNetworkManager, "ActiveConnections")) {
    if (g_variant_is_of_type(active, G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) {
      GVariantIter iter;
      g_variant_iter_init(&iter, active);
      const gchar* path = nullptr;
      // A machine has a handful of connections; a bus that lists more is not
      // asked about each.
      for (int taken = 0; taken < 16 && g_variant_iter_next(&iter, "&o", &path); ++taken) connections.emplace_back(path);
    }
    g_variant_unref(active);
  }
  std::vector<std::string> asked;
  for (const std::string& connection : connections) {
    // "/" is the path given when there is no connection.
    if (connection == "/" || std::find(asked.begin(), asked.end(), connection) != asked.end()) continue;
    asked.push_back(connection);
    // The first connection with a URL ends the search. Later connections are not asked.
    if (auto url = scriptUrlOfConnection(connection.c_str())) return url;
  }
  return std::nullopt;
}

}  // namespace platform::net
