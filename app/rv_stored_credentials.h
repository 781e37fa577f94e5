// RVStoredCredentials: the courier's mobile number and password, written
// after every successful login and read by the automatic and the silent
// re-login. The number lives in the user settings ("username"); the password
// is a secret and lives in the platform's protected item store (the desktop
// keyring, or its private file), never in the plain settings file. Main
// thread only (the keyring may block for a D-Bus round trip).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace courier::app {

inline constexpr const char* kSettingsUsername = "username";
inline constexpr const char* kSettingsPassword = "password";
// The protected item holding the password: this service, the number as account.
inline constexpr const char* kCredentialService = "CourierLogin";

struct RVStoredCredentials {
  std::string username;
  std::string password;

  // Both parts, or nothing when either is missing.
  static std::optional<RVStoredCredentials> load();
  // As load(), for the automatic login at start: where the keyring keeps the
  // password locked (after a screen lock or a reboot), it is asked once per
  // run to unlock (the desktop's unlock prompt), off the main thread.
  // `done` runs on the main thread: at once when nothing waits on the
  // keyring, else when it answered. A saved login that cannot be used is
  // logged with the reason; nothing stored is removed.
  static void loadUnlocking(std::function<void(std::optional<RVStoredCredentials>)> done);
  // Stores both and synchronises the settings.
  static void store(const std::string& username, const std::string& password);
  // Forgets both (the quit row).
  static void remove();
};

}  // namespace courier::app
