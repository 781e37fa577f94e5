// The protected item store over the Secret Service (libsecret). The store owns
// its own service proxy (not libsecret's process-wide one) so that, when the
// keyring goes away and comes back, dropping the proxy is enough to reach
// the new one at the next call.

#include <libsecret/secret.h>

#include <mutex>

#include "platform/base/log.h"
#include "platform/device/dbus_names.h"
#include "platform/device/protected_item_store.h"

namespace platform::device {
namespace {

const SecretSchema* itemSchema() {
  static const SecretSchema schema = {
      "org.courier.ProtectedItem",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

Attributes attributesFor(const std::string& service, const std::string& account) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table does not own its strings: they live in the caller's arguments.
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

// True for failures that mean the keyring is gone rather than unwilling.
bool meansUnavailable(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
      case G_DBUS_ERROR_NO_SERVER:
        return true;
      default:
        return false;
    }
  }
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_TIMED_OUT ||
           error->code == G_IO_ERROR_DBUS_ERROR || error->code == G_IO_ERROR_BROKEN_PIPE ||
           error->code == G_IO_ERROR_CONNECTION_CLOSED;
  }
  return false;
}

bool sessionBusHasKeyring() {
  GDBusConnection* bus = sharedBusConnection(G_BUS_TYPE_SESSION);
  if (!bus) return false;
  const bool found = busOffersName(bus, "org.freedesktop.secrets");
  g_object_unref(bus);
  return found;
}

class KeyringItemStore final : public ProtectedItemStore {
 public:
  explicit KeyringItemStore(SecretService* service) : service_(service) {}
  ~KeyringItemStore() override {
    if (service_) g_object_unref(service_);
  }

  bool isEncrypted() const override { return true; }

 private:
  base::ErrorOr<std::optional<base::Bytes>> readSecret(const std::string& service,
                                                      const std::string& account) override {
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    SecretService* proxy = serviceLocked(&error);
    if (!proxy) return failure(error, "read");
    const Attributes attributes = attributesFor(service, account);
    GList* items = secret_service_search_sync(proxy, itemSchema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                             SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    if (error) return failure(error, "read");
    std::optional<base::Error> refused;
    std::optional<base::Bytes> found;
    for (GList* node = items; node && !found && !refused; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) {
        refused = makeError(ProtectedItemErrorCode::KeyringRefused,
                            "The keyring is locked and did not open the item " + service + "/" + account + ".");
        continue;
      }
      SecretValue* value = secret_item_get_secret(item);
      if (!value) {
        refused = makeError(ProtectedItemErrorCode::KeyringRefused,
                            "The keyring did not give the secret of " + service + "/" + account + ".");
        continue;
      }
      gsize length = 0;
      const gchar* data = secret_value_get(value, &length);
      found = base::Bytes(reinterpret_cast<const std::uint8_t*>(data),
                          reinterpret_cast<const std::uint8_t*>(data) + length);
      secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    if (found) return found;
    if (refused) return *refused;
    return std::optional<base::Bytes>();
  }

  std::optional<base::Error> writeSecret(const std::string& service, const std::string& account,
                                         const base::Bytes& secret) override {
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    SecretService* proxy = serviceLocked(&error);
    if (!proxy) return failure(error, "store");
    const Attributes attributes = attributesFor(service, account);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream");
    const std::string label = service + " (" + account + ")";
    // Creating an item with the same attributes replaces the old one in the
    // keyring in one step: a failure leaves the old item as it was.
    const gboolean stored = secret_service_store_sync(proxy, itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) return failure(error, "store");
    return std::nullopt;
  }

  std::optional<base::Error> deleteSecret(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    GError* error = nullptr;
    SecretService* proxy = serviceLocked(&error);
    if (!proxy) return failure(error, "remove");
    const Attributes attributes = attributesFor(service, account);
    secret_service_clear_sync(proxy, itemSchema(), attributes.get(), nullptr, &error);
    if (error) return failure(error, "remove");  // FALSE without an error: nothing matched
    return std::nullopt;
  }

 private:
  SecretService* serviceLocked(GError** error) {
    if (!service_) {
      if (!sessionBusHasKeyring()) {
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "no keyring on the session bus");
        return nullptr;
      }
      service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error);
    }
    return service_;
  }

  // Turns a libsecret failure into a named error; a vanished keyring drops
  // the proxy so that the next call reaches a keyring that has come back.
  base::Error failure(GError* error, const char* what) {
    const bool gone = !error || meansUnavailable(error);
    const std::string detail = error ? error->message : "no keyring";
    g_clear_error(&error);
    if (gone && service_) {
      g_object_unref(service_);
      service_ = nullptr;
    }
    base::log("ProtectedItemStore: keyring %s failed: %s", what, detail.c_str());
    return gone ? makeError(ProtectedItemErrorCode::KeyringUnavailable,
                            std::string("The keyring is not available: ") + detail)
                : makeError(ProtectedItemErrorCode::KeyringRefused, std::string("The keyring refused: ") + detail);
  }

  std::mutex mutex_;
  SecretService* service_ = nullptr;
};

}  // namespace

std::unique_ptr<ProtectedItemStore> ProtectedItemStore::openKeyring() {
  if (!sessionBusHasKeyring()) return nullptr;
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    base::log("ProtectedItemStore: the keyring did not answer: %s", error ? error->message : "unknown failure");
    g_clear_error(&error);
    return nullptr;
  }
  return std::unique_ptr<ProtectedItemStore>(new KeyringItemStore(service));
}

}  // namespace platform::device
