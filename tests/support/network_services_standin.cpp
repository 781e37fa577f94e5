#include "tests/support/network_services_standin.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <future>

namespace courier::testing {

namespace {

constexpr const char* kStandInXml =
    "<node>"
    "<interface name='org.freedesktop.NetworkManager'>"
    "<method name='GetDeviceByIpIface'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.NetworkManager.Device'>"
    "<property name='DeviceType' type='u' access='read'/><property name='Metered' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.DBus.ObjectManager'>"
    "<method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>"
    "</interface>"
    "</node>";

}  // namespace

struct NetworkServicesStandIn::State {
  NetworkServicesStandIn::Options options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
};

namespace {

using State = NetworkServicesStandIn::State;

std::string devicePath(const std::string& interfaceName) {
  std::string path = "/org/freedesktop/NetworkManager/Devices/";
  for (char c : interfaceName) path += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return path;
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(method, "GetDeviceByIpIface") == 0) {
    const gchar* name = nullptr;
    g_variant_get(parameters, "(&s)", &name);
    if (!state->options.devices.count(name)) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.NetworkManager.UnknownDevice",
                                                 "No device found for the requested iface.");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", devicePath(name).c_str()));
    return;
  }
  if (std::strcmp(interface, "org.freedesktop.DBus.ObjectManager") == 0) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "OperatorName", g_variant_new_string(state->options.operatorName.c_str()));
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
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
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                        GError**, gpointer data) {
  auto* state = static_cast<State*>(data);
  for (const auto& [name, device] : state->options.devices) {
    if (devicePath(name) != path) continue;
    return g_variant_new_uint32(std::strcmp(property, "Metered") == 0 ? device.metered : device.type);
  }
  return g_variant_new_uint32(0);
}

const GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, nullptr, {}};

bool ownName(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;
}

// On the service thread: connect, export, own the names; then serve.
bool setUp(State& state, const std::string& address) {
  state.connection = connectToBus(address);
  if (!state.connection) return false;
  state.node = g_dbus_node_info_new_for_xml(kStandInXml, nullptr);
  if (!state.node) return false;
  auto exportAt = [&](const char* path, const char* interface) {
    return g_dbus_connection_register_object(state.connection, path,
                                             g_dbus_node_info_lookup_interface(state.node, interface), &kVTable, &state,
                                             nullptr, nullptr) != 0;
  };
  if (state.options.networkManager) {
    if (!exportAt("/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager")) return false;
    for (const auto& [name, device] : state.options.devices) {
      if (!exportAt(devicePath(name).c_str(), "org.freedesktop.NetworkManager.Device")) return false;
    }
    if (!ownName(state.connection, "org.freedesktop.NetworkManager")) return false;
  }
  if (state.options.modemManager) {
    if (!exportAt("/org/freedesktop/ModemManager1", "org.freedesktop.DBus.ObjectManager")) return false;
    if (!ownName(state.connection, "org.freedesktop.ModemManager1")) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<NetworkServicesStandIn> NetworkServicesStandIn::start(const Options& options, std::string* why) {
  std::unique_ptr<NetworkServicesStandIn> standIn(new NetworkServicesStandIn());
  standIn->bus_ = PrivateBus::start(why);
  if (!standIn->bus_) return nullptr;
  standIn->state_ = std::make_shared<State>();
  standIn->state_->options = options;
  standIn->state_->context = g_main_context_new();
  standIn->state_->loop = g_main_loop_new(standIn->state_->context, FALSE);
  std::promise<bool> ready;
  auto readyFuture = ready.get_future();
  standIn->thread_ = std::thread([state = standIn->state_, address = standIn->bus_->address(), &ready] {
    g_main_context_push_thread_default(state->context);
    const bool ok = setUp(*state, address);
    ready.set_value(ok);
    if (ok) g_main_loop_run(state->loop);
    if (state->connection) {
      g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
      g_object_unref(state->connection);
      state->connection = nullptr;
    }
    g_main_context_pop_thread_default(state->context);
  });
  if (!readyFuture.get()) {
    if (why) *why = "the stand-in services could not take their names";
    return nullptr;
  }
  if (const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) standIn->savedAddress_ = saved;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", standIn->bus_->address().c_str(), 1);
  return standIn;
}

NetworkServicesStandIn::~NetworkServicesStandIn() {
  if (savedAddress_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  if (state_ && state_->loop) {
    GMainLoop* loop = state_->loop;
    g_main_context_invoke(state_->context, [](gpointer data) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(data));
      return G_SOURCE_REMOVE;
    }, loop);
  }
  if (thread_.joinable()) thread_.join();
  if (state_) {
    if (state_->node) g_dbus_node_info_unref(state_->node);
    if (state_->loop) g_main_loop_unref(state_->loop);
    if (state_->context) g_main_context_unref(state_->context);
  }
}

}  // namespace courier::testing
