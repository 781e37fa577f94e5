/*
 * Serves a minimal Secret Service on the D-Bus connection that BusServiceThread hands to setUp. It
 * exports the service, the login collection (also at the default alias path) and, in the locked
 * behaviours, one item, all sharing one vtable that dispatches on the interface name. Calls that
 * need the user create numbered prompt objects. A prompt's Prompt or Dismiss call is counted in
 * State and, depending on the Behaviour, emits Completed, unlocks the item, or never answers. The
 * service thread handles every call, while the test thread reads counters and flags under State's
 * mutex and waits on its condition variable.
 */
#include "tests/support/secret_service_standin.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace courier::testing {

namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kDefaultAliasPath = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

// Method and property declarations for every object exported here; exportAt registers one
// interface of it per object path.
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
    "<method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='a{o(oayays)}' direction='out'/></method>"
    "</interface>"
    "<interface name='org.freedesktop.Secret.Item'>"
    "<property name='Locked' type='b' access='read'/>"
    "<property name='Attributes' type='a{ss}' access='read'/>"
    "<property name='Label' type='s' access='read'/>"
    "<property name='Created' type='t' access='read'/>"
    "<property name='Modified' type='t' access='read'/>"
    "<method name='GetSecret'><arg type='o' direction='in'/><arg type='(oayays)' direction='out'/></method>"
    "<method name='Delete'><arg type='o' direction='out'/></method>"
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

// Shared through shared_ptr by the SecretServiceStandIn and the setup lambda given to
// BusServiceThread. Fields marked service thread only are touched only inside D-Bus callbacks.
// shown, dismissed, itemLocked and itemDeleted are also read by the test thread, change only under
// mutex, and each change is followed by notify_all on changed.
struct SecretServiceStandIn::State {
  ~State() {
    if (node) g_dbus_node_info_unref(node);
  }
  Behaviour behaviour{};
  Item item;              // the locked behaviours' only item
  bool hasItem = false;
  GDBusConnection* connection = nullptr;  // service thread only
  GDBusNodeInfo* node = nullptr;
  int nextPrompt = 0;                                  // service thread only
  std::map<std::string, bool> promptAnswersWithArray;  // prompt path -> its result is "ao" (Unlock), else "o"

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int shown = 0;
  int dismissed = 0;
  bool itemLocked = true;  // under mutex
  bool itemDeleted = false;  // under mutex
};

namespace {

using SecretState = SecretServiceStandIn::State;

bool exportAt(SecretState& state, const std::string& path, const char* interface);

void returnDbusError(GDBusMethodInvocation* invocation, const char* name, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(invocation, name, message.c_str());
}

// A new prompt object; its path.
std::string newPrompt(SecretState& state, bool answersWithArray = false) {
  // Paths count up from p1 for the object's whole life, so each call that needs the user gets its
  // own prompt. The map records which result type that prompt's Completed signal must carry.
  const std::string path = "/org/freedesktop/secrets/prompt/p" + std::to_string(++state.nextPrompt);
  state.promptAnswersWithArray[path] = answersWithArray;
  exportAt(state, path, "org.freedesktop.Secret.Prompt");
  return path;
}

bool itemLocked(SecretState& state) {
  std::lock_guard lock(state.mutex);
  return state.itemLocked;
}

// Whether the search's attributes name the item (libsecret adds its schema's
// name, which the item does not keep).
bool itemMatches(SecretState& state, GVariant* attributes) {
  if (!state.hasItem) return false;
  {
    std::lock_guard lock(state.mutex);
    if (state.itemDeleted) return false;
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, attributes);
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  bool any = false;
  // Only service and account are compared; other keys, such as the schema name, are skipped. With
  // service "mail" and account "a1", {service: mail, account: a1, xdg:schema: x} matches.
  // {xdg:schema: x} alone does not match, because any stays false, and {service: other} fails at
  // once.
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
    const std::string k = key;
    if (k == "service") {
      if (state.item.service != value) return false;
      any = true;
    } else if (k == "account") {
      if (state.item.account != value) return false;
      any = true;
    }
  }
  return any;
}

GVariant* itemSecret(SecretState& state) {
  // A plain session's secret in the (oayays) layout that GetSecret and GetSecrets return: the
  // session path, empty parameters since nothing is encrypted, the stored bytes, and text/plain.
  return g_variant_new("(o@ay@ays)", kSessionPath,
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, state.item.secret.data(), state.item.secret.size(), 1),
                       "text/plain");
}

GVariant* objectPaths(const std::vector<std::string>& paths) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
  return g_variant_builder_end(&builder);
}

void onServiceCall(SecretState& state, const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Only the plain algorithm is accepted. The input variant is skipped by passing nullptr, and the
  // output variant is an empty string because a plain session exchanges no key.
  if (std::strcmp(method, "OpenSession") == 0) {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    if (std::strcmp(algorithm, "plain") != 0) {
      returnDbusError(invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions here");
      return;
    }
    exportAt(state, kSessionPath, "org.freedesktop.Secret.Session");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
  } else if (std::strcmp(method, "SearchItems") == 0) {
    // A matching item is listed as locked while locked and as unlocked otherwise, which tells the
    // client whether it must call Unlock first. With no item both lists are empty.
    GVariant* attributes = g_variant_get_child_value(parameters, 0);
    const bool found = itemMatches(state, attributes);
    g_variant_unref(attributes);
    const bool locked = itemLocked(state);
    std::vector<std::string> unlockedItems, lockedItems;
    if (found) (locked ? lockedItems : unlockedItems).push_back(kItemPath);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ao@ao)", objectPaths(unlockedItems), objectPaths(lockedItems)));
  } else if (std::strcmp(method, "GetSecrets") == 0) {
    GVariantBuilder secrets;
    g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
    // Only an unlocked item is returned, and the requested paths are ignored, so a locked or
    // absent item yields an empty dictionary.
    if (state.hasItem && !itemLocked(state)) g_variant_builder_add(&secrets, "{o@(oayays)}", kItemPath, itemSecret(state));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets)));
  } else if (std::strcmp(method, "ReadAlias") == 0) {
    // Every alias resolves to the login collection, even in kNoDefaultCollection, where calls on
    // that collection then fail with NoSuchObject.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
  } else if (std::strcmp(method, "CreateCollection") == 0) {
    // Nothing is created: the reply is "/" plus a prompt, which completes as dismissed unless the
    // behaviour is kPromptNeverAnswered.
    const std::string prompt = newPrompt(state);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
  } else if (std::strcmp(method, "Unlock") == 0) {
    // An already unlocked item comes back at once with "/" for no prompt. Otherwise the reply is
    // an empty list plus a prompt flagged to answer with an object-path array.
    if (state.hasItem && !itemLocked(state)) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objectPaths({kItemPath}), "/"));
      return;
    }
    const std::string prompt = newPrompt(state, true);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoo)", nullptr, prompt.c_str()));
  } else {
    returnDbusError(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void onSecretServiceCall(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interface,
                  const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // All exported objects share this handler, and the interface name alone picks the branch. path
  // is used only in error text and for the prompt's lookup and signal.
  auto& state = *static_cast<SecretState*>(data);
  const std::string iface = interface;
  if (iface == "org.freedesktop.Secret.Service") {
    onServiceCall(state, method, parameters, invocation);
  } else if (iface == "org.freedesktop.Secret.Collection") {
    // In this behaviour every collection method fails, at both the collection path and the alias
    // path.
    if (state.behaviour == SecretServiceStandIn::Behaviour::kNoDefaultCollection) {
      returnDbusError(invocation, "org.freedesktop.Secret.Error.NoSuchObject",
                      std::string("Object does not exist at path “") + path + "”");
      return;
    }
    // Once unlocked, the keyring keeps what it is given without a prompt.
    if (state.hasItem && !itemLocked(state)) {
      // CreateItem's second argument is the (oayays) secret, and child 2 holds its value bytes.
      // These overwrite the stored secret while service and account stay as started, and the reply
      // is the item path with "/" for no prompt.
      GVariant* secret = g_variant_get_child_value(parameters, 1);
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize length = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
      {
        std::lock_guard lock(state.mutex);
        state.item.secret.assign(bytes, length);
      }
      g_variant_unref(value);
      g_variant_unref(secret);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kItemPath, "/"));
      return;
    }
    // While the item is locked, or when there is none, the write gets a plain prompt. In the
    // locked behaviours that prompt completes as dismissed.
    const std::string prompt = newPrompt(state);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", prompt.c_str()));
  } else if (iface == "org.freedesktop.Secret.Item") {
    // Every Item method is refused while locked. Once unlocked, Delete marks the item gone, and
    // any other method returns the secret.
    if (itemLocked(state)) {
      returnDbusError(invocation, "org.freedesktop.Secret.Error.IsLocked", "the item is locked");
      return;
    }
    if (std::strcmp(method, "Delete") == 0) {
      {
        std::lock_guard lock(state.mutex);
        state.itemDeleted = true;
      }
      state.changed.notify_all();
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", itemSecret(state)));
  } else if (iface == "org.freedesktop.Secret.Prompt") {
    // Any method other than Dismiss counts as shown.
    const bool dismiss = std::strcmp(method, "Dismiss") == 0;
    {
      std::lock_guard lock(state.mutex);
      ++(dismiss ? state.dismissed : state.shown);
    }
    state.changed.notify_all();
    // The reply goes out before any Completed signal, so Completed follows the Prompt call's
    // return on the connection.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The user types the keyring's password into the unlock prompt.
    if (!dismiss && state.promptAnswersWithArray[path] &&
        state.behaviour == SecretServiceStandIn::Behaviour::kLockedItemUnlocks) {
      {
        std::lock_guard lock(state.mutex);
        state.itemLocked = false;
      }
      state.changed.notify_all();
      // Completed with dismissed false carries the unlocked item's path as an ao in a variant, the
      // result an Unlock call expects.
      g_dbus_connection_emit_signal(connection, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                                    g_variant_new("(b@v)", FALSE, g_variant_new_variant(objectPaths({kItemPath}))),
                                    nullptr);
      return;
    }
    // Without a default collection, the prompt for a new one cannot be shown.
    if (dismiss || state.behaviour != SecretServiceStandIn::Behaviour::kPromptNeverAnswered) {
      // A dismissed prompt's result is empty, of the type its call returns.
      GVariant* empty = state.promptAnswersWithArray[path] ? g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0)
                                                           : g_variant_new_object_path("/");
      // In kPromptNeverAnswered a shown prompt emits nothing until the client calls Dismiss, which
      // still completes. In kLockedItemStaysLocked the unlock prompt lands here and reports
      // dismissed with an empty ao.
      g_dbus_connection_emit_signal(connection, nullptr, path, "org.freedesktop.Secret.Prompt", "Completed",
                                    g_variant_new("(bv)", TRUE, empty), nullptr);
    }
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);  // Session.Close
  }
}

// Read only for the item. Label joins service and account, for example "mail (a1)"; both
// timestamps are zero; and Attributes adds a fixed xdg:schema entry that itemMatches ignores.
// Locked is answered even while the item is locked.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
                        gpointer data) {
  auto& state = *static_cast<SecretState*>(data);
  const std::string name = property;
  if (name == "Locked") return g_variant_new_boolean(itemLocked(state));
  if (name == "Label") return g_variant_new_string((state.item.service + " (" + state.item.account + ")").c_str());
  if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
  if (name == "Attributes") {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", state.item.service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", state.item.account.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "org.courier.ProtectedItem");
    return g_variant_builder_end(&attributes);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// One vtable serves every interface; with no set_property handler, every property is read-only.
const GDBusInterfaceVTable kSecretServiceVTable = {onSecretServiceCall, onGetProperty, nullptr, {}};

bool exportAt(SecretState& state, const std::string& path, const char* interface) {
  // A nonzero registration id means success. The id is not kept, so nothing here unregisters an
  // object.
  return g_dbus_connection_register_object(state.connection, path.c_str(),
                                           g_dbus_node_info_lookup_interface(state.node, interface), &kSecretServiceVTable,
                                           &state, nullptr, nullptr) != 0;
}

bool setUp(SecretState& state, GDBusConnection* connection) {
  // Runs with the service thread's connection. The && chain stops at the first failure and returns
  // false, and the item path is exported only when hasItem is set. ownBusName runs last, so every
  // object is already registered once the name is requested.
  state.connection = connection;
  state.node = g_dbus_node_info_new_for_xml(kSecretServiceXml, nullptr);
  if (!state.node) return false;
  return exportAt(state, kServicePath, "org.freedesktop.Secret.Service") &&
         exportAt(state, kCollectionPath, "org.freedesktop.Secret.Collection") &&
         exportAt(state, kDefaultAliasPath, "org.freedesktop.Secret.Collection") &&
         (!state.hasItem || exportAt(state, kItemPath, "org.freedesktop.Secret.Item")) &&
         ownBusName(state.connection, "org.freedesktop.secrets");
}

}  // namespace

std::unique_ptr<SecretServiceStandIn> SecretServiceStandIn::start(Behaviour behaviour, std::string* why, Item item) {
  std::unique_ptr<SecretServiceStandIn> standIn(new SecretServiceStandIn());
  // The State exists before the service starts, and the setup lambda holds its own shared_ptr to
  // it.
  standIn->state_ = std::make_shared<State>();
  standIn->state_->behaviour = behaviour;
  // Only the two locked behaviours hold an item. For the others item is still stored, but hasItem
  // keeps it out of searches, reads and exports.
  standIn->state_->hasItem =
      behaviour == Behaviour::kLockedItemUnlocks || behaviour == Behaviour::kLockedItemStaysLocked;
  standIn->state_->item = std::move(item);
  standIn->service_ = BusServiceThread::start(
      BusServiceThread::Role::kSessionBus,
      [state = standIn->state_](GDBusConnection* connection) { return setUp(*state, connection); }, why);
  // If the service thread did not come up, the partly built object is destroyed here and nullptr
  // returned.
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

bool SecretServiceStandIn::holdsItem() const {
  std::lock_guard lock(state_->mutex);
  // False in behaviours without an item, and after a successful Delete.
  return state_->hasItem && !state_->itemDeleted;
}

// Unlocks from the test thread without a prompt; searches, GetSecrets and Item calls made
// afterwards see the item unlocked.
void SecretServiceStandIn::unlockKeyring() {
  {
    std::lock_guard lock(state_->mutex);
    state_->itemLocked = false;
  }
  state_->changed.notify_all();
}

bool SecretServiceStandIn::itemUnlocked() const {
  std::lock_guard lock(state_->mutex);
  return !state_->itemLocked;
}

bool SecretServiceStandIn::waitForPrompts(int count, double seconds) const {
  // The predicate is checked before waiting, so prompts already shown count. Returns false if
  // fewer than count were shown within seconds.
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return state_->shown >= count; });
}

}  // namespace courier::testing
