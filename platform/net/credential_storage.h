#pragma once

// Credentials kept for protection spaces: a user name and password with a
// persistence. Session credentials live in memory for the process; permanent
// ones are also written to a file that only the user can read (folder mode
// 0700, file mode 0600, replaced atomically), under the application's
// Library folder. Passwords are never logged.
//
// Thread safety: every operation may be called from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // The process-wide storage, persisting to
  // <AppFolders::home()>/Library/Credentials/credentials.json (the home as
  // it is on first call). Made once, thread-safely. Any thread.
  static CredentialStorage& shared();

  // A storage persisting to `filePath` (its folder is created with mode
  // 0700); an empty path keeps everything in memory. Tests use this.
  explicit CredentialStorage(std::string filePath);
  CredentialStorage(const CredentialStorage&) = delete;
  CredentialStorage& operator=(const CredentialStorage&) = delete;
  ~CredentialStorage();

  // The default credential of the space, if any. Any thread.
  std::optional<Credential> defaultCredential(const ProtectionSpace& space) const;

  // Stores the credential for the space (replacing one of the same user) and
  // makes it the default. kNone stores nothing. A permanent credential is
  // written to disk before this returns; false when that write failed (it is
  // still kept for the session). Any thread.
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
  // The file is read on first use, so making a storage costs nothing.
  void loadLocked() const;
  bool saveLocked() const;

  const std::string filePath_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  // Keyed by ProtectionSpace::key().
  mutable std::map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace platform::net
