#include "app/rv_stored_credentials.h"

#include "platform/base/user_defaults.h"
#include "platform/device/protected_item_store.h"

namespace courier::app {

namespace base = platform::base;

namespace {

platform::device::ProtectedItemStore& protectedItems() { return platform::device::ProtectedItemStore::shared(); }

std::optional<std::string> readProtectedPassword(const std::string& username) {
  auto secret = protectedItems().secret(kCredentialService, username);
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

void RVStoredCredentials::store(const std::string& username, const std::string& password) {
  auto& settings = base::UserDefaults::standardUserDefaults();
  auto previous = settings.stringForKey(kSettingsUsername);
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
  if (auto username = settings.stringForKey(kSettingsUsername)) protectedItems().removeSecret(kCredentialService, *username);
  settings.removeObjectForKey(kSettingsUsername);
  settings.removeObjectForKey(kSettingsPassword);
  settings.synchronize();
}

}  // namespace courier::app
