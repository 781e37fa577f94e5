/*
 * Reads, stores and clears keyring items found by a fixed schema's service and account attributes
 * through libsecret. readSecret searches synchronously and never unlocks; CallContext runs the
 * asynchronous store, unlock-and-read and clear calls by keeping its GMainContext as the thread
 * default and iterating it until the call's callback records a result, with a timeout source
 * cancelling the call at its deadline. cancelAll, under the same lock, cancels the running call
 * through an idle source on that context and makes later calls start cancelled until resume.
 * Failures carry a message and whether the keyring service looks unreachable.
 */
#include "platform/device/keyring_calls.h"

#include <memory>

namespace platform::device::keyring {
namespace {

// Static so the pointer stays valid for every call; the entry with a null name ends the attribute
// list, and the trailing zeros fill the reserved fields.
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

// The caller must keep service and account alive while the table is in use; each caller here holds
// it in a local beside its own const reference arguments.
Attributes attributesFor(const std::string& service, const std::string& account) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table does not own its strings: they live in the caller's arguments.
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

// Declared ahead so readSecret can use it; it frees the list and unrefs every item.
ReadResult resultOf(GList* items);  // takes the list

// Takes ownership of error and frees it after the Failure is built; with no error the failure
// counts as unavailable and its message is `otherwise`.
Failure failureFrom(GError* error, const char* otherwise) {
  Failure failure{!error || meansUnavailable(error), error ? error->message : otherwise};
  if (error) g_error_free(error);
  return failure;
}

}  // namespace

// Expects a non-null error; these D-Bus codes mean no service answered or it could not be reached,
// and any other D-Bus code counts as a real refusal.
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
  // Closed, timed-out or broken connections, and remote D-Bus errors surfaced as I/O errors, also
  // count as unreachable; every other domain gives false.
  if (error->domain == G_IO_ERROR) {
    return error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_TIMED_OUT ||
           error->code == G_IO_ERROR_DBUS_ERROR || error->code == G_IO_ERROR_BROKEN_PIPE ||
           error->code == G_IO_ERROR_CONNECTION_CLOSED;
  }
  return false;
}

ReadResult readSecret(SecretService* service, const std::string& serviceName, const std::string& account) {
  ReadResult result;
  GError* error = nullptr;
  const Attributes attributes = attributesFor(serviceName, account);
  // Without SECRET_SEARCH_UNLOCK: a locked item is reported, never prompted
  // for. The item proxies it makes belong to the calling thread's default
  // context and go before this returns.
  GList* items = secret_service_search_sync(
      service, itemSchema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
  if (error) {
    result.failure = failureFrom(error, "");
    return result;
  }
  return resultOf(items);
}

namespace {

ReadResult resultOf(GList* items) {
  ReadResult result;
  // Stops at the first item whose secret is read; a locked item, or one whose secret did not load,
  // sets locked and the search goes on, so a result can hold both locked and a secret, and an
  // empty list gives neither.
  for (GList* node = items; node && !result.secret; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    if (!value) {
      result.locked = true;
      continue;
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    result.secret = base::Bytes(reinterpret_cast<const std::uint8_t*>(data),
                                reinterpret_cast<const std::uint8_t*>(data) + length);
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return result;
}

}  // namespace

// done runs during run's iteration of the context, and storing a referenced result is what ends
// run's blocking loop.
struct CallContext::Call {
  GCancellable* cancellable = g_cancellable_new();
  GAsyncResult* result = nullptr;
  ~Call() {
    g_object_unref(cancellable);
    if (result) g_object_unref(result);
  }
  static void done(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  }
};

// Pushing the context as thread default makes libsecret's asynchronous calls started on this
// thread dispatch into context_, which run iterates; the destructor pops it, so a CallContext must
// be destroyed on the thread that made it.
CallContext::CallContext(GMainContext* context) : context_(g_main_context_ref(context)) {
  g_main_context_push_thread_default(context_);
}

CallContext::~CallContext() {
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

namespace {

// Shared by the deadline timer and cancelAll; it fires once and removes itself.
gboolean cancelSoon(gpointer data) {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

// Cancels `cancellable` on the thread that runs `context`, where libsecret's
// handlers of the call live.
void cancelOn(GMainContext* context, GCancellable* cancellable) {
  GSource* source = g_idle_source_new();
  // The source holds its own reference on the cancellable, dropped by g_object_unref when the
  // source goes, so it stays valid even after the Call is destroyed.
  g_source_set_callback(source, cancelSoon, g_object_ref(cancellable), g_object_unref);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

// Sets cancelled_ so a call that starts later is cancelled before it runs, and cancels a running
// call on the context's thread.
void CallContext::cancelAll() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (current_) cancelOn(context_, current_);
}

// Only affects calls started afterwards; a call already cancelled stays cancelled.
void CallContext::resume() {
  std::lock_guard lock(mutex_);
  cancelled_ = false;
}

void CallContext::run(Call& call, std::chrono::milliseconds deadline) {
  {
    std::lock_guard lock(mutex_);
    // Publishing current_ under the lock lets cancelAll either see this call or have set
    // cancelled_ first, so neither order misses it.
    if (cancelled_) g_cancellable_cancel(call.cancellable);
    current_ = call.cancellable;
  }
  // Example: a 5000 ms deadline fires cancelSoon after 5 s, the call finishes with
  // G_IO_ERROR_CANCELLED, and done still sets result, ending the loop.
  GSource* timer = g_timeout_source_new(static_cast<guint>(deadline.count()));
  g_source_set_callback(timer, cancelSoon, g_object_ref(call.cancellable), g_object_unref);
  g_source_attach(timer, context_);
  while (!call.result) g_main_context_iteration(context_, TRUE);
  // The timer is destroyed so it cannot fire on a later call's iteration of the same context.
  g_source_destroy(timer);
  g_source_unref(timer);
  {
    std::lock_guard lock(mutex_);
    // Cleared before draining, so a cancelAll from here on only sets the flag.
    current_ = nullptr;
  }
  // Sources aimed at this call may still be queued: let them run out
  // harmlessly on the spent cancellable.
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

std::optional<Failure> CallContext::storeSecret(SecretService* service, const std::string& serviceName,
                                                const std::string& account, const base::Bytes& secret,
                                                std::chrono::milliseconds deadline) {
  const Attributes attributes = attributesFor(serviceName, account);
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                        static_cast<gssize>(secret.size()), "application/octet-stream");
  const std::string label = serviceName + " (" + account + ")";
  Call call;
  // Creating an item with the same attributes replaces the old one in the
  // keyring in one step: a failure leaves the old item as it was.
  secret_service_store(service, itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                       call.cancellable, &Call::done, &call);
  secret_value_unref(value);
  run(call, deadline);
  GError* error = nullptr;
  // A false return without an error gets the prompt-dismissed message and, through failureFrom,
  // counts as unavailable.
  if (secret_service_store_finish(service, call.result, &error)) return std::nullopt;
  return failureFrom(error, "the keyring did not keep the item (prompt dismissed)");
}

ReadResult CallContext::unlockAndReadSecret(SecretService* service, const std::string& serviceName,
                                            const std::string& account, std::chrono::milliseconds deadline) {
  const Attributes attributes = attributesFor(serviceName, account);
  Call call;
  // SECRET_SEARCH_UNLOCK may show a prompt; the deadline bounds how long run waits for it.
  secret_service_search(
      service, itemSchema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      call.cancellable, &Call::done, &call);
  run(call, deadline);
  GError* error = nullptr;
  GList* items = secret_service_search_finish(service, call.result, &error);
  if (error) {
    ReadResult result;
    // Checked before failureFrom frees the error, so a timeout or cancelAll reads as an unanswered
    // prompt.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    result.failure = failureFrom(error, "");
    if (cancelled) result.failure->detail = "the unlock prompt was not answered in time";
    return result;
  }
  return resultOf(items);
}

std::optional<Failure> CallContext::clearSecret(SecretService* service, const std::string& serviceName,
                                                const std::string& account, std::chrono::milliseconds deadline) {
  const Attributes attributes = attributesFor(serviceName, account);
  Call call;
  // Removes every item matching both attributes.
  secret_service_clear(service, itemSchema(), attributes.get(), call.cancellable, &Call::done, &call);
  run(call, deadline);
  GError* error = nullptr;
  secret_service_clear_finish(service, call.result, &error);
  if (!error) return std::nullopt;  // FALSE without an error: nothing matched
  return failureFrom(error, "");
}

}  // namespace platform::device::keyring
