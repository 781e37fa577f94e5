/*
 * Plays NetworkManager and ModemManager on a system-role bus run by a BusServiceThread. start()
 * copies the Options into a shared State; setUp(), on the service thread, parses the introspection
 * XML, exports the objects the options ask for and then owns the names. One vtable serves every
 * exported object, and its method and property handlers read the same State through the user-data
 * pointer, so State must outlive the registrations. Which services appear depends on the
 * networkManager and modemManager flags.
 */
#include "tests/support/network_services_standin.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace courier::testing {

namespace {

// One introspection document holds every interface either service exports; each object is
// registered with the matching interface looked up from it.
constexpr const char* kNetworkServicesXml =
    "<node>"
    "<interface name='org.freedesktop.NetworkManager'>"
    "<method name='GetDeviceByIpIface'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='PrimaryConnection' type='o' access='read'/>"
    "<property name='ActiveConnections' type='ao' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.NetworkManager.Connection.Active'>"
    "<property name='Dhcp4Config' type='o' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.NetworkManager.DHCP4Config'>"
    "<property name='Options' type='a{sv}' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.NetworkManager.Device'>"
    "<property name='DeviceType' type='u' access='read'/><property name='Metered' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.DBus.ObjectManager'>"
    "<method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>"
    "</interface>"
    "</node>";

}  // namespace

// Owns the parsed node info, released in the destructor, alongside the options the handlers answer
// from.
struct NetworkServicesStandIn::State {
  ~State() {
    if (node) g_dbus_node_info_unref(node);
  }
  NetworkServicesStandIn::Options options;
  GDBusNodeInfo* node = nullptr;
};

namespace {

using NetworkState = NetworkServicesStandIn::State;

std::string devicePath(const std::string& interfaceName) {
  std::string path = "/org/freedesktop/NetworkManager/Devices/";
  // Characters other than letters and digits become '_', keeping the object path valid: "br-lan"
  // maps to ".../Devices/br_lan".
  for (char c : interfaceName) path += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return path;
}

// Serves method calls for every exported interface: it dispatches first on the method name, then
// on the interface.
void onNetworkServicesCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<NetworkState*>(data);
  if (std::strcmp(method, "GetDeviceByIpIface") == 0) {
    const gchar* name = nullptr;
    // "&s" borrows the string from `parameters`, so nothing needs freeing.
    g_variant_get(parameters, "(&s)", &name);
    // Only names listed in options.devices resolve; any other name gets NetworkManager's
    // UnknownDevice error.
    if (!state->options.devices.count(name)) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.NetworkManager.UnknownDevice",
                                                 "No device found for the requested iface.");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", devicePath(name).c_str()));
    return;
  }
  // Answers with a single modem at Modem/0 whose Modem3gpp interface carries only OperatorName.
  if (std::strcmp(interface, "org.freedesktop.DBus.ObjectManager") == 0) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "OperatorName", g_variant_new_string(state->options.operatorName.c_str()));
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
    // A null pointer for an array argument gives an empty a{sv}, so the Modem interface is listed
    // with no properties.
    g_variant_builder_add(&interfaces, "{sa{sv}}", "org.freedesktop.ModemManager1.Modem", nullptr);
    g_variant_builder_add(&interfaces, "{s@a{sv}}", "org.freedesktop.ModemManager1.Modem.Modem3gpp",
                          g_variant_builder_end(&properties));
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
    g_variant_builder_add(&objects, "{o@a{sa{sv}}}", "/org/freedesktop/ModemManager1/Modem/0",
                          g_variant_builder_end(&interfaces));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&objects)));
    return;
  }
  // Any other call is refused, with the method name as the message.
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

constexpr const char* kActiveConnectionPath = "/org/freedesktop/NetworkManager/ActiveConnection/1";
constexpr const char* kDhcp4ConfigPath = "/org/freedesktop/NetworkManager/DHCP4Config/1";

// Property getter for every object; most answers are fixed and ignore the object path.
GVariant* onNetworkServicesProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                        GError**, gpointer data) {
  auto* state = static_cast<NetworkState*>(data);
  // One active connection stands for all: PrimaryConnection and ActiveConnections both name it.
  if (std::strcmp(property, "PrimaryConnection") == 0) return g_variant_new_object_path(kActiveConnectionPath);
  if (std::strcmp(property, "ActiveConnections") == 0) {
    const gchar* paths[] = {kActiveConnectionPath};
    return g_variant_new_objv(paths, 1);
  }
  if (std::strcmp(property, "Dhcp4Config") == 0) return g_variant_new_object_path(kDhcp4ConfigPath);
  if (std::strcmp(property, "Options") == 0) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "ip_address", g_variant_new_string("192.0.2.7"));
    // An empty wpad leaves the option out, as a DHCP lease without it would.
    if (!state->options.wpad.empty()) {
      g_variant_builder_add(&options, "{sv}", "wpad", g_variant_new_string(state->options.wpad.c_str()));
    }
    return g_variant_builder_end(&options);
  }
  for (const auto& [name, device] : state->options.devices) {
    if (devicePath(name) != path) continue;
    // The device is found by its object path; "Metered" returns its metered value and any other
    // property, i.e. DeviceType, its type.
    return g_variant_new_uint32(std::strcmp(property, "Metered") == 0 ? device.metered : device.type);
  }
  // Reached when no configured device has this path.
  return g_variant_new_uint32(0);
}

// No set-property handler: every property in the XML is read-only.
const GDBusInterfaceVTable kNetworkServicesVTable = {onNetworkServicesCall, onNetworkServicesProperty, nullptr, {}};

// On the service thread: export, own the names.
bool setUp(NetworkState& state, GDBusConnection* connection) {
  state.node = g_dbus_node_info_new_for_xml(kNetworkServicesXml, nullptr);
  if (!state.node) return false;
  auto exportAt = [&](const char* path, const char* interface) {
    return g_dbus_connection_register_object(connection, path,
                                             g_dbus_node_info_lookup_interface(state.node, interface), &kNetworkServicesVTable, &state,
                                             nullptr, nullptr) != 0;
  };
  // Objects are exported before the name is owned, so a client that sees the name already finds
  // them.
  if (state.options.networkManager) {
    if (!exportAt("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager")) return false;
    for (const auto& [name, device] : state.options.devices) {
      if (!exportAt(devicePath(name).c_str(), "org.freedesktop.NetworkManager.Device")) return false;
    }
    // The active connection and DHCP objects sit at fixed paths whatever devices are configured.
    if (!exportAt(kActiveConnectionPath, "org.freedesktop.NetworkManager.Connection.Active") ||
        !exportAt(kDhcp4ConfigPath, "org.freedesktop.NetworkManager.DHCP4Config")) {
      return false;
    }
    if (!ownBusName(connection, "org.freedesktop.NetworkManager")) return false;
  }
  if (state.options.modemManager) {
    if (!exportAt("/org/freedesktop/ModemManager1", "org.freedesktop.DBus.ObjectManager")) return false;
    if (!ownBusName(connection, "org.freedesktop.ModemManager1")) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<NetworkServicesStandIn> NetworkServicesStandIn::start(const Options& options, std::string* why) {
  std::unique_ptr<NetworkServicesStandIn> standIn(new NetworkServicesStandIn());
  standIn->state_ = std::make_shared<State>();
  standIn->state_->options = options;
  standIn->service_ = BusServiceThread::start(
      BusServiceThread::Role::kSystemBus,
      [state = standIn->state_](GDBusConnection* connection) { return setUp(*state, connection); }, why);
  // Null when the service thread or setUp() fails; `why` is passed to BusServiceThread::start
  // unchanged.
  if (!standIn->service_) return nullptr;
  return standIn;
}

NetworkServicesStandIn::~NetworkServicesStandIn() = default;

}  // namespace courier::testing
