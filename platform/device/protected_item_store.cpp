/*
 * The part of the item store shared by every backend. The public calls reject an empty service
 * name, then pass to the backend's virtual read, write, delete or unlock; object and setObject
 * wrap those with keyed-archive coding. shared() builds the process-wide store once, keyring first
 * and the private file otherwise. It records the store in an atomic pointer so that settleShared
 * and resumePendingRemovals can learn whether it exists without making it.
 */
#include "platform/device/protected_item_store.h"

#include <atomic>
#include <mutex>

#include "platform/base/app_folders.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/log.h"

namespace platform::device {

base::Error ProtectedItemStore::makeError(ProtectedItemErrorCode code, std::string description) {
  return base::Error(ProtectedItemErrorDomain, static_cast<std::int64_t>(code), std::move(description));
}

namespace {

// Null until shared() has built the store; read without a lock from any thread.
std::atomic<ProtectedItemStore*> sharedStore{nullptr};

}  // namespace

void ProtectedItemStore::settleShared() {
  // Does nothing when shared() was never called, so no store is made here.
  if (ProtectedItemStore* store = sharedStore.load()) store->settle();
}

namespace {

std::string sharedFilePath() { return base::AppFolders::home() + "/Library/Keychains/items.plist"; }

}  // namespace

void ProtectedItemStore::resumePendingRemovals() {
  // Once the store exists, this only decides whether to make it, so there is nothing left to do.
  if (sharedStore.load()) return;
  // Reads the record through a file store on the same path, which needs no bus; an error or a
  // missing item leaves the store unmade.
  auto recorded = openFile(sharedFilePath())->object(kPendingKeyringRemovalsService, kPendingKeyringRemovalsAccount);
  if (recorded.ok() && *recorded) shared();
}

ProtectedItemStore& ProtectedItemStore::shared() {
  // A function-local static is initialised once, even when several threads call first. The store
  // is released and never destroyed, so settleShared can reach it until the process ends.
  static ProtectedItemStore* store = [] {
    const std::string path = sharedFilePath();
    std::unique_ptr<ProtectedItemStore> chosen = openKeyring(path);
    if (!chosen) {
      base::log("ProtectedItemStore: no keyring on this session; secrets are kept unencrypted on this machine in %s",
                path.c_str());
      chosen = openFile(path);
    }
    // Published before shared() returns, so settleShared and resumePendingRemovals see this same
    // store.
    sharedStore.store(chosen.get());
    return chosen.release();
  }();
  return *store;
}

namespace {

base::Error missingService() {
  return base::Error(ProtectedItemErrorDomain, static_cast<std::int64_t>(ProtectedItemErrorCode::InvalidItem),
                     "An item needs a service name.");
}

}  // namespace

base::ErrorOr<std::optional<base::Bytes>> ProtectedItemStore::secret(const std::string& service,
                                                                    const std::string& account) {
  // Checked here so that no backend ever receives an empty service name.
  if (service.empty()) return missingService();
  return readSecret(service, account);
}

void ProtectedItemStore::unlockSecret(const std::string& service, const std::string& account, SecretReply done) {
  if (service.empty()) {
    // For an empty service the reply runs at once on the caller's thread, whatever the backend.
    done(missingService());
    return;
  }
  unlockAndReadSecret(service, account, std::move(done));
}

std::optional<base::Error> ProtectedItemStore::setSecret(const std::string& service, const std::string& account,
                                                        const base::Bytes& secret) {
  if (service.empty()) return missingService();
  return writeSecret(service, account, secret);
}

std::optional<base::Error> ProtectedItemStore::removeSecret(const std::string& service, const std::string& account) {
  if (service.empty()) return missingService();
  return deleteSecret(service, account);
}

base::ErrorOr<std::optional<base::Value>> ProtectedItemStore::object(const std::string& service,
                                                                   const std::string& account) {
  auto bytes = secret(service, account);
  // Read errors pass through unchanged; a missing item is a successful empty answer, not an error.
  if (!bytes) return bytes.error();
  if (!bytes.value()) return std::optional<base::Value>();
  auto value = base::unarchiveData(**bytes);
  // Bytes that do not unarchive become InvalidItem naming service/account, and the stored item is
  // left untouched.
  if (!value) {
    return makeError(ProtectedItemErrorCode::InvalidItem,
                     "The item " + service + "/" + account + " does not hold an archive: " +
                         value.error().localizedDescription());
  }
  return std::optional<base::Value>(std::move(value.value()));
}

std::optional<base::Error> ProtectedItemStore::setObject(const std::string& service, const std::string& account,
                                                        const base::Value& value) {
  auto bytes = base::archivedData(value);
  if (!bytes) {
    return makeError(ProtectedItemErrorCode::InvalidItem,
                     "The value cannot be archived: " + bytes.error().localizedDescription());
  }
  // Archiving comes first, so an unarchivable value with an empty service reports the archive
  // error rather than the missing service.
  return setSecret(service, account, *bytes);
}

}  // namespace platform::device
