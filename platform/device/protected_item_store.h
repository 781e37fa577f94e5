#pragma once

// The protected item store: small generic items, each named by a service and
// an account, holding a secret (bytes) or an archived value. Two backends:
//   - the desktop keyring (Secret Service over D-Bus, through libsecret),
//     where items are encrypted at rest;
//   - a file (mode 0600 in a 0700 folder) where no keyring is reachable; the
//     shared store then logs once that secrets are kept unencrypted.
// The keyring store writes behind the caller: a stored or removed item is
// seen at once by the store's readers, while the keyring call (which may wait
// on a prompt the user takes their time with, or never answers) runs on the
// store's own thread. When the keyring does not keep the item (prompt
// dismissed or unanswered, keyring locked, refusing or gone) it is kept in the
// private file instead, with a log line, and read from there; an item the
// keyring later keeps is taken out of the file. Once the user dismissed the
// keyring's unlock prompt (unlockSecret), later writes of the process go to
// the file at once, with a log line, without asking the keyring again. Reads never prompt: a locked
// item is a named error unless the file holds it. Nothing stored is removed
// or overwritten by a failed operation.
//
// Thread safety: every operation may be called from any thread. Reading
// from the keyring costs the caller one D-Bus round trip; writing costs it
// nothing.

#include <chrono>
#include <functional>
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

// Where the private file records removals still owed to the keyring: an
// item of this service and account holding an archived array of
// [service, account] pairs.
inline constexpr const char* kPendingKeyringRemovalsService = "ProtectedItemStore";
inline constexpr const char* kPendingKeyringRemovalsAccount = "pending keyring removals";

struct KeyringOptions {
  // How long one keyring write may wait (on a prompt, typically) before the
  // item goes to the file.
  std::chrono::milliseconds writeDeadline{60000};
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

  // A store over the Secret Service of the current session bus, keeping in
  // the private file at `fallbackPath` what the keyring does not keep;
  // nullptr when there is no session bus or no keyring on it. A bus is never
  // started for the asking. Items go to the default collection.
  static std::unique_ptr<ProtectedItemStore> openKeyring(std::string fallbackPath, KeyringOptions options = {});

  // A store kept in `path` (folder created with mode 0700, file written with
  // mode 0600, replaced atomically). A damaged file is set aside next to it
  // (".damaged" suffix) rather than overwritten.
  static std::unique_ptr<ProtectedItemStore> openFile(std::string path);

  // True when items are encrypted at rest (the keyring, for the items it
  // accepted).
  virtual bool isEncrypted() const = 0;

  // Returns once every write handed over so far has landed in the keyring or
  // the file.
  virtual void waitForPendingWrites() {}
  // Stops waiting on the keyring, as the process ends: the call in progress
  // is cancelled (its prompt dismissed) and the writes still queued go to the
  // file; returns when they are there. Later writes try the keyring again.
  virtual void settle() {}
  // settle() on the shared store, if it was ever made. Any thread.
  static void settleShared();
  // Makes the shared store now when the private file records removals
  // still owed to the keyring (an item removed while the keyring was
  // locked), so that they are carried out at start, before anything else
  // reaches the keyring; else does nothing, touching no bus. Any thread.
  static void resumePendingRemovals();

  // The secret of the item; nullopt when there is no such item. An empty
  // service name is an InvalidItem error in all three.
  base::ErrorOr<std::optional<base::Bytes>> secret(const std::string& service, const std::string& account);
  // Creates or replaces the item in one step. nullopt on success.
  std::optional<base::Error> setSecret(const std::string& service, const std::string& account,
                                       const base::Bytes& secret);
  // Removes the item; removing a missing item succeeds.
  std::optional<base::Error> removeSecret(const std::string& service, const std::string& account);

  // Where the keyring keeps the item locked (after a screen lock or a
  // reboot), asks it to unlock (the desktop's unlock prompt, waited on for
  // up to the write deadline) and then reads the item; off the caller's
  // thread, on the store's own. `done` runs once, on the store's thread (at
  // once on the caller's for a store without a keyring), with what secret()
  // then answers: the secret, nullopt for no item, or the error saying why
  // it stayed closed. Nothing stored changes. Any thread.
  using SecretReply = std::function<void(base::ErrorOr<std::optional<base::Bytes>>)>;
  void unlockSecret(const std::string& service, const std::string& account, SecretReply done);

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
  // Without a keyring there is nothing to unlock: the default reads.
  virtual void unlockAndReadSecret(const std::string& service, const std::string& account, SecretReply done) {
    done(readSecret(service, account));
  }
};

}  // namespace platform::device
