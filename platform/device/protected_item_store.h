#pragma once

// The protected item store: small generic items, each named by a service and
// an account, holding a secret (bytes) or an archived value. Two backends:
//   - the desktop keyring (Secret Service over D-Bus, through libsecret),
//     where items are encrypted at rest;
//   - a file (mode 0600 in a 0700 folder) where no keyring is reachable; the
//     shared store then logs once that secrets are kept unencrypted.
// A keyring that refuses (locked, prompt dismissed) or disappears during the
// session gives a named error; nothing stored is removed or overwritten by a
// failed operation, and the store never switches backend behind the
// caller's back.
//
// Thread safety: every operation may be called from any thread; calls on one
// store are serialised. Keyring calls block the caller for a D-Bus round
// trip, and on a desktop for as long as the keyring asks the user to unlock
// it.

#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace platform::device {

inline constexpr const char* ProtectedItemErrorDomain = "ProtectedItemErrorDomain";

enum class ProtectedItemErrorCode {
  KeyringRefused = 1,      // the keyring is there but will not open the item (locked, access denied)
  KeyringUnavailable = 2,  // the keyring went away (service gone, bus closed, no reply)
  StoreUnreadable = 3,     // the fallback file cannot be read
  StoreUnwritable = 4,     // the fallback file cannot be written
  InvalidItem = 5,         // an empty service name, or a value that cannot be archived or read back
};

class ProtectedItemStore {
 public:
  virtual ~ProtectedItemStore() = default;
  ProtectedItemStore(const ProtectedItemStore&) = delete;
  ProtectedItemStore& operator=(const ProtectedItemStore&) = delete;

  // The process-wide store, chosen on first use: the keyring when one answers
  // on the session bus, else the file <AppFolders::home()>/Library/Keychains/
  // items.plist (with one log line). Never destroyed. Any thread.
  static ProtectedItemStore& shared();

  // A store over the Secret Service of the current session bus; nullptr when
  // there is no bus or no keyring on it. Items go to the default collection.
  static std::unique_ptr<ProtectedItemStore> openKeyring();

  // A store kept in `path` (folder created with mode 0700, file written with
  // mode 0600, replaced atomically). A damaged file is set aside next to it
  // (".damaged" suffix) rather than overwritten.
  static std::unique_ptr<ProtectedItemStore> openFile(std::string path);

  // True when items are encrypted at rest (the keyring).
  virtual bool isEncrypted() const = 0;

  // The secret of the item; nullopt when there is no such item. An empty
  // service name is an InvalidItem error in all three.
  base::ErrorOr<std::optional<base::Bytes>> secret(const std::string& service, const std::string& account);
  // Creates or replaces the item in one step. nullopt on success.
  std::optional<base::Error> setSecret(const std::string& service, const std::string& account,
                                       const base::Bytes& secret);
  // Removes the item; removing a missing item succeeds.
  std::optional<base::Error> removeSecret(const std::string& service, const std::string& account);

  // Archived values (platform/base keyed archives) kept as secrets.
  // object(): nullopt for a missing item; InvalidItem when the bytes are not
  // an archive (the item is left as it is).
  base::ErrorOr<std::optional<base::Value>> object(const std::string& service, const std::string& account);
  std::optional<base::Error> setObject(const std::string& service, const std::string& account,
                                       const base::Value& value);

 protected:
  ProtectedItemStore() = default;
  static base::Error makeError(ProtectedItemErrorCode code, std::string description);

  // The backend's work, with a service name that is not empty.
  virtual base::ErrorOr<std::optional<base::Bytes>> readSecret(const std::string& service,
                                                              const std::string& account) = 0;
  virtual std::optional<base::Error> writeSecret(const std::string& service, const std::string& account,
                                                 const base::Bytes& secret) = 0;
  virtual std::optional<base::Error> deleteSecret(const std::string& service, const std::string& account) = 0;
};

}  // namespace platform::device
