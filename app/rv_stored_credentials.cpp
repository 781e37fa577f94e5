/*
 * Keeps the number under the "username" setting and the password as a protected secret whose
 * account is that number, so every read starts from the setting. load() reads both at once, while
 * loadUnlocking() may ask the keyring to unlock once and answer later on the main thread. store()
 * and remove() keep the secret and the setting in step and synchronise the settings.
 */
#include "app/rv_stored_credentials.h"

#include "platform/base/log.h"
#include "platform/base/user_defaults.h"
#include "platform/device/protected_item_store.h"
#include "platform/threads/run_loop.h"

namespace courier::app {

namespace base = platform::base;

namespace {

platform::device::ProtectedItemStore& protectedItems() { return platform::device::ProtectedItemStore::shared(); }

std::optional<std::string> readProtectedPassword(const std::string& username) {
  auto secret = protectedItems().secret(kCredentialService, username);
  // A failed read and an absent secret both give nothing, and unlike loadUnlocking() no reason is
  // logged.
  if (!secret.ok() || !*secret) return std::nullopt;
  return std::string((*secret)->begin(), (*secret)->end());
}

}  // namespace

std::optional<RVStoredCredentials> RVStoredCredentials::load() {
  auto username = base::UserDefaults::standardUserDefaults().stringForKey(kSettingsUsername);
  if (!username) return std::nullopt;
  auto password = readProtectedPassword(*username);
  if (!password) return std::nullopt;
  return RVStoredCredentials{*username, *password};
}

void RVStoredCredentials::loadUnlocking(std::function<void(std::optional<RVStoredCredentials>)> done) {
  using platform::device::ProtectedItemErrorCode;
  // A login forgotten while the keyring was locked leaves the keyring's
  // copy to be removed now, before anything else is stored there.
  platform::device::ProtectedItemStore::resumePendingRemovals();
  auto username = base::UserDefaults::standardUserDefaults().stringForKey(kSettingsUsername);
  if (!username) {
    done(std::nullopt);
    return;
  }
  // An ok result holding no bytes means nothing is stored for this number.
  auto secret = protectedItems().secret(kCredentialService, *username);
  if (secret.ok()) {
    if (!*secret) {
      done(std::nullopt);
      return;
    }
    done(RVStoredCredentials{*username, std::string((*secret)->begin(), (*secret)->end())});
    return;
  }
  // Static, so only one unlock prompt per process run; it is set before the answer arrives, so a
  // second call while the prompt is open also ends with nothing.
  static bool askedToUnlock = false;
  // Only a keyring refusal leads to the prompt; any other error is logged and ends at once.
  if (secret.error().code() != static_cast<std::int64_t>(ProtectedItemErrorCode::KeyringRefused) || askedToUnlock) {
    base::log("RVStoredCredentials: the saved login was not used: %s", secret.error().description().c_str());
    done(std::nullopt);
    return;
  }
  askedToUnlock = true;
  base::log("RVStoredCredentials: the keyring keeps the saved login locked; asking the desktop to unlock it");
  protectedItems().unlockSecret(
      kCredentialService, *username,
      [username = *username, done = std::move(done)](base::ErrorOr<std::optional<base::Bytes>> unlocked) {
        // The keyring's answer may arrive on another thread; done is handed to the main run loop
        // so it always runs there.
        platform::threads::RunLoop::main().perform([username, done, unlocked = std::move(unlocked)] {
          if (!unlocked.ok()) {
            base::log("RVStoredCredentials: the saved login was not used: %s",
                      unlocked.error().description().c_str());
            done(std::nullopt);
          } else if (!*unlocked) {
            base::log("RVStoredCredentials: the saved login was not used: the unlocked keyring holds no password for it");
            done(std::nullopt);
          } else {
            done(RVStoredCredentials{username, std::string((*unlocked)->begin(), (*unlocked)->end())});
          }
        });
      });
}

void RVStoredCredentials::store(const std::string& username, const std::string& password) {
  auto& settings = base::UserDefaults::standardUserDefaults();
  auto previous = settings.stringForKey(kSettingsUsername);
  // A changed number drops the old account's secret, so one login stays stored; saving "B" over
  // "A" removes A's password.
  if (previous && *previous != username) protectedItems().removeSecret(kCredentialService, *previous);
  // Never waits on the keyring: what it does not keep, the private file does.
  protectedItems().setSecret(kCredentialService, username, base::Bytes(password.begin(), password.end()));
  settings.setString(kSettingsUsername, username);
  // The password never stays in the plain settings file.
  settings.removeObjectForKey(kSettingsPassword);
  settings.synchronize();
}

void RVStoredCredentials::remove() {
  auto& settings = base::UserDefaults::standardUserDefaults();
  // The secret is removed by the saved number before that number is forgotten, since the number is
  // the only way to find it.
  if (auto username = settings.stringForKey(kSettingsUsername)) protectedItems().removeSecret(kCredentialService, *username);
  settings.removeObjectForKey(kSettingsUsername);
  // Also clears any password left under the plain settings key.
  settings.removeObjectForKey(kSettingsPassword);
  settings.synchronize();
}

}  // namespace courier::app
