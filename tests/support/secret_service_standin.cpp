#include "tests/support/secret_service_standin.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace courier::testing {

namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kDefaultAliasPath = "/org/freedesktop/secrets/aliases/default";

constexpr const char* kSecretServiceXml =
    "<node>"
    "<interface name='org.freedesktop.Secret.Service'>"
    "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
    "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='SearchItems'><arg type='a{ss}' direction='in'/>"
    "<arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>"
    "<method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='CreateCollection'><arg type='a{sv}' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='o' direction='out'/><arg type='o' direction='out'/></method>"
    "<method name='Unlock'><arg type='ao' direction='in'/>"
    "<arg type='ao' direction='out'/><arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Collection'>"
    "<method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/>"
    "<arg type='b' direction='in'/><arg type='o' direction='out'/><arg type='o' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Session'><method name='Close'/></interface>"
    "<interface name='org.freedesktop.Secret.Prompt'>"
    "<method name='Prompt'><arg type='s' direction='in'/></method>"
    "<method name='Dismiss'/>"
    "<signal name='Completed'><arg type='b'/><arg type='v'/></signal>"
    "</interface>"
    "</node>";

}  // namespace

struct SecretServiceStandIn::State {
  ~State() {
    if (node) g_dbus_node_info_unref(node);
  }
  Behaviour behaviour{};
  GDBusConnection* connection = nullptr;  // service thread only
  GDBusNodeInfo* node = nullptr;
  int nextPrompt = 0;                                  // service thread only
  std::map<std::string, bool> promptAnswersWithArray;  // prompt path -> its result is "ao" (Unlock), else "o"

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int shown = 0;
  int dismissed = 0;
};

namespace {

using SecretState = SecretServiceStandIn::State;

bool exportAt(SecretState& state, const std::string& path, const char* interface);

void returnDbusError(GDBusMethodInvocation* invocation, const char* name, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(invocation, name, message.c_str());
}

// A new prompt object; its path.
std::string newPrompt(SecretState& state, bool answersWithArray = false) {
  const std::string path = "/org/freedesktop/secrets/prompt/p" + std::to_string(++state.nextPrompt);
  state.promptAnswersWithArray[path] = answersWithArray;
  exportAt(state, path, "org.freedesktop.Secret.Prompt");
  return path;
}

void onServiceCall(SecretState& state, const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (std::strcmp(method, "OpenSession") == 0) {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    if (std::strcmp(algorithm, "plain") != 0) {
      returnDbusError(invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions here");
      return;
    }
    exportAt(state, "/org/freedesktop/secrets/session/s1", "org.freedesktop.Secret.Session");
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
  } else if (std::strcmp(method, "SearchItems") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", nullptr, nullptr));
  } else if (std::strcmp(method, "ReadAlias") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
  } else if (std::strcmp(method, "CreateCollection") == 0) {
    const std::string prompt = newPrompt(state);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
  } else if (std::strcmp(method, "Unlock") == 0) {
    const std::string prompt = newPrompt(state, true);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoo)", nullptr, prompt.c_str()));
  } else {
    returnDbusError(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void onSecretServiceCall(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interface,
                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& state = *static_cast<SecretState*>(data);
  const std::string iface = interface;
  if (iface == "org.freedesktop.Secret.Service") {
    onServiceCall(state, method, parameters, invocation);
  } else if (iface == "org.freedesktop.Secret.Collection") {
    if (state.behaviour == SecretServiceStandIn::Behaviour::kNoDefaultCollection) {
      returnDbusError(invocation, "org.freedesktop.Secret.Error.NoSuchObject",
                      std::string("Object does not exist at path “") + path + "”");
      return;
    }
    const std::string prompt = newPrompt(state);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
  } else if (iface == "org.freedesktop.Secret.Prompt") {
    const bool dismiss = std::strcmp(method, "Dismiss") == 0;
    {
      std::lock_guard lock(state.mutex);
      ++(dismiss ? state.dismissed : state.shown);
    }
    state.changed.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Without a default collection, the prompt for a new one cannot be shown.
    if (dismiss || state.behaviour != SecretServiceStandIn::Behaviour::kPromptNeverAnswered) {
      // A dismissed prompt's result is empty, of the type its call returns.
      GVariant* empty = state.promptAnswersWithArray[path] ? g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0)
                                                           : g_variant_new_object_path("/");
      g_dbus_connection_emit_signal(connection, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                                    g_variant_new("(bv)", TRUE, empty), nullptr);
    }
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);  // Session.Close
  }
}

const GDBusInterfaceVTable kSecretServiceVTable = {onSecretServiceCall, nullptr, nullptr, {}};

bool exportAt(SecretState& state, const std::string& path, const char* interface) {
  return g_dbus_connection_register_object(state.connection, path.c_str(),
                                           g_dbus_node_info_lookup_interface(state.node, interface), &kSecretServiceVTable,
                                           &state, nullptr, nullptr) != 0;
}

bool setUp(SecretState& state, GDBusConnection* connection) {
  state.connection = connection;
  state.node = g_dbus_node_info_new_for_xml(kSecretServiceXml, nullptr);
  if (!state.node) return false;
  return exportAt(state, kServicePath, "org.freedesktop.Secret.Service") &&
         exportAt(state, kCollectionPath, "org.freedesktop.Secret.Collection") &&
         exportAt(state, kDefaultAliasPath, "org.freedesktop.Secret.Collection") &&
         ownBusName(state.connection, "org.freedesktop.secrets");
}

}  // namespace

std::unique_ptr<SecretServiceStandIn> SecretServiceStandIn::start(Behaviour behaviour, std::string* why) {
  std::unique_ptr<SecretServiceStandIn> standIn(new SecretServiceStandIn());
  standIn->state_ = std::make_shared<State>();
  standIn->state_->behaviour = behaviour;
  standIn->service_ = BusServiceThread::start(
      BusServiceThread::Role::kSessionBus,
      [state = standIn->state_](GDBusConnection* connection) { return setUp(*state, connection); }, why);
  if (!standIn->service_) return nullptr;
  return standIn;
}

SecretServiceStandIn::~SecretServiceStandIn() = default;

int SecretServiceStandIn::promptsShown() const {
  std::lock_guard lock(state_->mutex);
  return state_->shown;
}

int SecretServiceStandIn::promptsDismissed() const {
  std::lock_guard lock(state_->mutex);
  return state_->dismissed;
}

bool SecretServiceStandIn::waitForPrompts(int count, double seconds) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return state_->shown >= count; });
}

}  // namespace courier::testing
