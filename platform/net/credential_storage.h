#pragma once

// Credentials kept for protection spaces: a user name and password with a
// persistence. Session credentials live in memory for the process; permanent
// ones are also kept, all together, as one item of the protected item store
// (the desktop keyring, or its private-file fallback). Passwords are never
// logged.
//
// Thread safety: every operation may be called from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/protected_item_store.h"
#include "platform/net/protection_space.h"

namespace platform::net {

enum class CredentialPersistence {
  kNone,        // used once, never stored
  kForSession,  // kept in memory until the process ends
  kPermanent,   // kept on disk across runs
};

struct Credential {
  std::string user;
  std::string password;
  CredentialPersistence persistence = CredentialPersistence::kForSession;

  friend bool operator==(const Credential& a, const Credential& b) {
    return a.user == b.user && a.password == b.password;
  }
};

class CredentialStorage {
 public:
  // The item of the protected item store that holds the permanent
  // credentials.
  static constexpr const char* kItemService = "courier.credentials";
  static constexpr const char* kItemAccount = "permanent";

  // The process-wide storage, persisting to the shared protected item store.
  // Made once, thread-safely. Any thread.
  static CredentialStorage& shared();

  // A storage persisting to `store` (not owned; it must outlive the
  // storage); null keeps everything in memory. Tests use this.
  explicit CredentialStorage(device::ProtectedItemStore* store);
  CredentialStorage(const CredentialStorage&) = delete;
  CredentialStorage& operator=(const CredentialStorage&) = delete;
  ~CredentialStorage();

  // The default credential of the space, if any. Any thread.
  std::optional<Credential> defaultCredential(const ProtectionSpace& space) const;

  // Stores the credential for the space (replacing one of the same user) and
  // makes it the default. kNone stores nothing. A permanent credential is
  // saved before this returns; false when saving failed (it is still kept
  // for the session). While the saved credentials cannot be read (a locked
  // or vanished keyring) nothing is saved over them. Any thread.
  bool setDefaultCredential(const Credential& credential, const ProtectionSpace& space);

  // Every credential of the space, default first. Any thread.
  std::vector<Credential> credentials(const ProtectionSpace& space) const;

  // Removes the credential of that user from the space (from disk too when it
  // was permanent). Any thread.
  void removeCredential(const Credential& credential, const ProtectionSpace& space);

  // Forgets every credential kept for the session only (permanent ones stay).
  // Any thread.
  void removeSessionCredentials();

 private:
  struct Entry;
  // The saved item is read on first use (and again after a failed read), so
  // making a storage costs nothing.
  void loadLocked() const;
  bool saveLocked() const;

  device::ProtectedItemStore* const store_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  // Keyed by ProtectionSpace::key().
  mutable std::map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace platform::net
