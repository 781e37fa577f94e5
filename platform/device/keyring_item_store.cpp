// The protected item store over the Secret Service (libsecret), writing
// behind its callers. Writes and removals are queued for the store's own
// thread, where a keyring prompt may keep one waiting; until it lands, the
// item's new state is answered from memory. What the keyring does not keep
// goes to the private file, which reads look at first: an item is in the
// file only while its last write did not reach the keyring.
//
// A removal the keyring cannot carry out (its item locked, the keyring
// gone) is kept pending in the private file, logged, and carried out first
// when a store opens the keyring again (the next start): until then the
// item reads as removed, and no unlock prompt is shown for it.
//
// The store owns its own service proxy (not libsecret's process-wide one) so
// that, when the keyring goes away and comes back, dropping the proxy is
// enough to reach the new one at the next call.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/log.h"
#include "platform/device/dbus_names.h"
#include "platform/device/keyring_calls.h"
#include "platform/device/protected_item_store.h"

namespace platform::device {
namespace {

bool sessionBusHasKeyring() {
  GDBusConnection* bus = sharedBusConnection(G_BUS_TYPE_SESSION);
  if (!bus) return false;
  const bool found = busOffersName(bus, "org.freedesktop.secrets");
  g_object_unref(bus);
  return found;
}

// The proxy belongs to the calling thread's default context: the store's
// own context on its thread, the process's default on the caller's. (Never
// the process's default pushed on the store's thread: the main thread holds
// it while the accessibility bridge runs.)
SecretService* openService(GError** error) {
  if (!sessionBusHasKeyring()) {
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "no keyring on the session bus");
    return nullptr;
  }
  return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error);
}

using ItemKey = std::pair<std::string, std::string>;  // service, account

constexpr const char* kPendingRemovalsService = kPendingKeyringRemovalsService;
constexpr const char* kPendingRemovalsAccount = kPendingKeyringRemovalsAccount;

class KeyringItemStore final : public ProtectedItemStore {
 public:
  KeyringItemStore(GMainContext* context, SecretService* service, std::string fallbackPath, KeyringOptions options)
      : context_(context),
        service_(service),
        fallbackPath_(fallbackPath),
        file_(openFile(std::move(fallbackPath))),
        options_(options),
        pendingRemovals_(readPendingRemovals()),
        worker_([this] { work(); }) {
    // Owed since an earlier run: before anything else reaches the keyring.
    for (const ItemKey& key : pendingRemovals_) enqueue(key, std::nullopt);
  }

  ~KeyringItemStore() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (calls_) calls_->cancelAll();
    }
    changed_.notify_all();
    worker_.join();
    if (service_) g_object_unref(service_);
    // GIO frees a gone proxy's signal subscriptions from idle sources on the
    // proxy's context: run them out, now that no thread runs it.
    if (g_main_context_acquire(context_)) {
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_release(context_);
    }
    g_main_context_unref(context_);
  }

  bool isEncrypted() const override { return true; }

  void waitForPendingWrites() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_.empty(); });
  }

  void settle() override {
    std::unique_lock lock(mutex_);
    ++settling_;
    if (calls_) calls_->cancelAll();
    changed_.wait(lock, [&] { return pending_.empty(); });
    if (--settling_ == 0 && calls_ && !stopping_) calls_->resume();
  }

 private:
  struct Pending {
    std::optional<base::Bytes> secret;  // nullopt: being removed
    std::uint64_t generation = 0;
  };
  struct Job {
    ItemKey key;
    std::optional<base::Bytes> secret;
    std::uint64_t generation = 0;
    SecretReply unlocked;  // set: an unlock and read, not a write
  };

  base::ErrorOr<std::optional<base::Bytes>> readSecret(const std::string& service,
                                                      const std::string& account) override {
    {
      std::lock_guard lock(mutex_);
      if (auto found = pending_.find({service, account}); found != pending_.end()) return found->second.secret;
    }
    auto kept = file_->secret(service, account);
    if (kept.ok() && *kept) return kept;
    if (isPendingRemoval({service, account})) return std::optional<base::Bytes>();

    GError* error = nullptr;
    SecretService* proxy = serviceRef(&error);
    if (!proxy) return failure(keyring::Failure{true, error ? error->message : "no keyring"}, nullptr, error, "read");
    keyring::ReadResult read = keyring::readSecret(proxy, service, account);
    if (read.failure) return failure(*read.failure, proxy, nullptr, "read");
    g_object_unref(proxy);
    if (read.secret) return std::optional<base::Bytes>(std::move(read.secret));
    if (read.locked) {
      return makeError(ProtectedItemErrorCode::KeyringRefused,
                       "The keyring is locked and did not open the item " + service + "/" + account + ".");
    }
    return std::optional<base::Bytes>();
  }

  std::optional<base::Error> writeSecret(const std::string& service, const std::string& account,
                                         const base::Bytes& secret) override {
    enqueue({service, account}, secret);
    return std::nullopt;
  }

  std::optional<base::Error> deleteSecret(const std::string& service, const std::string& account) override {
    // The file copy goes at once: nothing may read it back after this call.
    if (auto error = file_->removeSecret(service, account)) return error;
    enqueue({service, account}, std::nullopt);
    return std::nullopt;
  }

  void unlockAndReadSecret(const std::string& service, const std::string& account, SecretReply done) override {
    {
      std::lock_guard lock(mutex_);
      // Generation 0: no pending write answers to it.
      jobs_.push_back(Job{{service, account}, std::nullopt, 0, std::move(done)});
    }
    changed_.notify_all();
  }

  void enqueue(ItemKey key, std::optional<base::Bytes> secret) {
    {
      std::lock_guard lock(mutex_);
      const std::uint64_t generation = ++generation_;
      pending_[key] = Pending{secret, generation};
      jobs_.push_back(Job{std::move(key), std::move(secret), generation, {}});
    }
    changed_.notify_all();
  }

  void work() {
    keyring::CallContext calls(context_);
    {
      std::lock_guard lock(mutex_);
      calls_ = &calls;
      if (stopping_ || settling_) calls.cancelAll();
    }
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (job.unlocked) {
        job.unlocked(unlockAndRead(calls, job));
      } else if (job.secret) {
        land(calls, job);
      } else {
        remove(calls, job);
      }
      {
        std::lock_guard lock(mutex_);
        auto pending = pending_.find(job.key);
        if (pending != pending_.end() && pending->second.generation == job.generation) pending_.erase(pending);
      }
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    calls_ = nullptr;
  }

  // The keyring keeps the item, or else the file does.
  void land(keyring::CallContext& calls, const Job& job) {
    const auto& [service, account] = job.key;
    if (unlockRefused_) {
      // The user said no to unlocking the keyring in this run: storing would
      // only ask again, and the item would end in the file anyway.
      if (auto kept = file_->setSecret(service, account, *job.secret)) {
        base::log("ProtectedItemStore: an item of %s was kept neither in the keyring nor in %s: %s", service.c_str(),
                  fallbackPath_.c_str(), kept->description().c_str());
        return;
      }
      base::log("ProtectedItemStore: the keyring's unlock was refused in this run; an item of %s is kept "
                "unencrypted in %s without asking again",
                service.c_str(), fallbackPath_.c_str());
      return;
    }
    GError* error = nullptr;
    std::optional<keyring::Failure> refused;
    if (SecretService* proxy = serviceRef(&error)) {
      refused = calls.storeSecret(proxy, service, account, *job.secret, options_.writeDeadline);
      // libsecret reports a store whose prompt was dismissed as done: only
      // the item read back says the keyring kept it.
      if (!refused) {
        keyring::ReadResult kept = keyring::readSecret(proxy, service, account);
        if (kept.failure) {
          refused = kept.failure;
        } else if (kept.secret != job.secret) {
          refused = keyring::Failure{false, "the keyring did not keep the item (prompt dismissed)"};
        }
      }
      if (refused) {
        failure(*refused, proxy, nullptr, "store");
      } else {
        g_object_unref(proxy);
      }
    } else {
      refused = keyring::Failure{true, error ? error->message : "no keyring"};
      g_clear_error(&error);
    }
    if (!refused) {
      // The keyring has it now: no copy stays in clear, and the item it
      // replaced is no longer owed a removal.
      file_->removeSecret(service, account);
      setPendingRemoval(job.key, false);
      return;
    }
    if (auto kept = file_->setSecret(service, account, *job.secret)) {
      base::log("ProtectedItemStore: an item of %s was kept neither in the keyring nor in %s: %s", service.c_str(),
                fallbackPath_.c_str(), kept->description().c_str());
      return;
    }
    base::log("ProtectedItemStore: the keyring did not keep an item of %s; it is kept unencrypted in %s",
              service.c_str(), fallbackPath_.c_str());
  }

  base::ErrorOr<std::optional<base::Bytes>> unlockAndRead(keyring::CallContext& calls, const Job& job) {
    const auto& [service, account] = job.key;
    {
      std::lock_guard lock(mutex_);
      if (auto found = pending_.find(job.key); found != pending_.end()) return found->second.secret;
    }
    auto kept = file_->secret(service, account);
    if (kept.ok() && *kept) return kept;
    // A forgotten item is not worth a prompt, nor to be read back.
    if (isPendingRemoval(job.key)) return std::optional<base::Bytes>();
    GError* error = nullptr;
    SecretService* proxy = serviceRef(&error);
    if (!proxy) return failure(keyring::Failure{true, error ? error->message : "no keyring"}, nullptr, error, "unlock");
    keyring::ReadResult read = calls.unlockAndReadSecret(proxy, service, account, options_.writeDeadline);
    if (read.failure) return failure(*read.failure, proxy, nullptr, "unlock");
    g_object_unref(proxy);
    if (read.secret) return std::optional<base::Bytes>(std::move(read.secret));
    if (read.locked) {
      unlockRefused_ = true;
      return makeError(ProtectedItemErrorCode::KeyringRefused,
                       "The keyring stayed locked: its unlock prompt was dismissed, so the item " + service + "/" +
                           account + " could not be read.");
    }
    return std::optional<base::Bytes>();
  }

  // The keyring's copy goes, or its removal stays owed. A locked item is not
  // removed (the Secret Service opens it first, with a prompt): once its
  // unlock was refused in this run, the keyring is not asked.
  void remove(keyring::CallContext& calls, const Job& job) {
    const auto& [service, account] = job.key;
    GError* error = nullptr;
    SecretService* proxy = serviceRef(&error);
    if (!proxy) {
      const std::string why = error ? error->message : "no keyring";
      g_clear_error(&error);
      owe(job.key, "the keyring cannot be reached (" + why + ")");
      return;
    }
    if (!unlockRefused_) {
      if (auto refused = calls.clearSecret(proxy, service, account, options_.writeDeadline)) {
        failure(*refused, proxy, nullptr, "remove");
        owe(job.key, "the keyring did not remove it (" + refused->detail + ")");
        return;
      }
    }
    // Read back without unlocking: what the keyring still holds.
    keyring::ReadResult left = keyring::readSecret(proxy, service, account);
    if (left.failure) {
      failure(*left.failure, proxy, nullptr, "read");
      owe(job.key, "the keyring did not say whether it removed it (" + left.failure->detail + ")");
      return;
    }
    g_object_unref(proxy);
    if (left.secret || left.locked) {
      owe(job.key, left.locked ? "the keyring is locked" : "the keyring kept it");
      return;
    }
    if (isPendingRemoval(job.key)) {
      setPendingRemoval(job.key, false);
      base::log("ProtectedItemStore: the keyring's item of %s, removed in an earlier run while the keyring was "
                "locked, is removed from it now",
                service.c_str());
    }
  }

  // Records that the keyring still holds an item its caller removed, and
  // says so in the log.
  void owe(const ItemKey& key, const std::string& why) {
    const bool already = isPendingRemoval(key);
    setPendingRemoval(key, true);
    base::log("ProtectedItemStore: an item of %s was removed, but %s: its removal from the keyring is %s "
              "(recorded in %s) until the keyring can be reached, at the latest at the next start",
              key.first.c_str(), why.c_str(), already ? "still pending" : "pending", fallbackPath_.c_str());
  }

  bool isPendingRemoval(const ItemKey& key) {
    std::lock_guard lock(removalsMutex_);
    return std::find(pendingRemovals_.begin(), pendingRemovals_.end(), key) != pendingRemovals_.end();
  }

  void setPendingRemoval(const ItemKey& key, bool pending) {
    std::lock_guard lock(removalsMutex_);
    auto found = std::find(pendingRemovals_.begin(), pendingRemovals_.end(), key);
    if (pending == (found != pendingRemovals_.end())) return;
    if (pending) {
      pendingRemovals_.push_back(key);
    } else {
      pendingRemovals_.erase(found);
    }
    std::optional<base::Error> failed;
    if (pendingRemovals_.empty()) {
      failed = file_->removeSecret(kPendingRemovalsService, kPendingRemovalsAccount);
    } else {
      base::Array pairs;
      for (const auto& [service, account] : pendingRemovals_) {
        pairs.push_back(base::Value(base::Array{base::Value(service), base::Value(account)}));
      }
      failed = file_->setObject(kPendingRemovalsService, kPendingRemovalsAccount, base::Value(std::move(pairs)));
    }
    if (failed) {
      base::log("ProtectedItemStore: the keyring's pending removals could not be recorded in %s: %s",
                fallbackPath_.c_str(), failed->description().c_str());
    }
  }

  std::vector<ItemKey> readPendingRemovals() {
    std::vector<ItemKey> keys;
    auto recorded = file_->object(kPendingRemovalsService, kPendingRemovalsAccount);
    if (!recorded.ok() || !*recorded) return keys;
    const base::Array* pairs = (*recorded)->asArray();
    if (!pairs) return keys;
    for (const base::Value& pair : *pairs) {
      const base::Array* parts = pair.asArray();
      if (!parts || parts->size() != 2) continue;
      const std::string* service = (*parts)[0].asString();
      const std::string* account = (*parts)[1].asString();
      if (!service || service->empty() || !account) continue;
      ItemKey key{*service, *account};
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    return keys;
  }

  // A reference to the service proxy, opened again after the keyring went.
  SecretService* serviceRef(GError** error) {
    std::lock_guard lock(proxyMutex_);
    if (!service_) service_ = openService(error);
    return service_ ? static_cast<SecretService*>(g_object_ref(service_)) : nullptr;
  }

  // Names a keyring failure (and logs it); a vanished keyring drops the
  // proxy so that the next call reaches a keyring that has come back.
  // Releases `proxy` and `error`.
  base::Error failure(const keyring::Failure& failed, SecretService* proxy, GError* error, const char* what) {
    g_clear_error(&error);
    if (proxy) {
      std::lock_guard lock(proxyMutex_);
      if (failed.unavailable && service_ == proxy) {
        g_object_unref(service_);
        service_ = nullptr;
      }
      g_object_unref(proxy);
    }
    base::log("ProtectedItemStore: keyring %s failed: %s", what, failed.detail.c_str());
    return failed.unavailable
               ? makeError(ProtectedItemErrorCode::KeyringUnavailable, "The keyring is not available: " + failed.detail)
               : makeError(ProtectedItemErrorCode::KeyringRefused, "The keyring refused: " + failed.detail);
  }

  // The store's thread's own, made before it and kept until the proxies
  // that may belong to it are gone.
  GMainContext* const context_;
  std::mutex proxyMutex_;
  SecretService* service_ = nullptr;  // under proxyMutex_
  const std::string fallbackPath_;
  const std::unique_ptr<ProtectedItemStore> file_;
  const KeyringOptions options_;
  std::mutex removalsMutex_;
  std::vector<ItemKey> pendingRemovals_;  // under removalsMutex_; kept in the file

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<ItemKey, Pending> pending_;
  std::deque<Job> jobs_;
  std::uint64_t generation_ = 0;
  // Its unlock prompt was dismissed: the keyring is not asked to store again
  // in this process. The store's thread only.
  bool unlockRefused_ = false;
  bool stopping_ = false;
  int settling_ = 0;                       // settle() calls waiting
  keyring::CallContext* calls_ = nullptr;  // the worker's, while it runs

  std::thread worker_;  // last: starts once everything above is made
};

}  // namespace

std::unique_ptr<ProtectedItemStore> ProtectedItemStore::openKeyring(std::string fallbackPath, KeyringOptions options) {
  if (!sessionBusHasKeyring()) return nullptr;
  GError* error = nullptr;
  // The first proxy is made here for the store's thread, which does not run
  // yet: it belongs to that thread's context.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  SecretService* service = openService(&error);
  g_main_context_pop_thread_default(context);
  if (!service) {
    base::log("ProtectedItemStore: the keyring did not answer: %s", error ? error->message : "unknown failure");
    g_clear_error(&error);
    g_main_context_unref(context);
    return nullptr;
  }
  return std::unique_ptr<ProtectedItemStore>(new KeyringItemStore(context, service, std::move(fallbackPath), options));
}

}  // namespace platform::device
