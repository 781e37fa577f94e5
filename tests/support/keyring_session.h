#pragma once

// A desktop keyring for tests: a private D-Bus session bus (no service
// activation, so nothing starts behind the test's back) with
// gnome-keyring-daemon on it, its login keyring unlocked non-interactively.
// Every file lives in a temporary folder. The process-wide instance is
// started on first use and points DBUS_SESSION_BUS_ADDRESS at its bus; the
// daemons die with the test process.

#include <memory>
#include <string>

#include "tests/support/private_bus.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::testing {

class KeyringSession {
 public:
  // The shared session, or nullptr when dbus-daemon or gnome-keyring-daemon
  // is missing or did not come up (`why` says which; tests skip with it).
  static KeyringSession* shared(std::string* why = nullptr);

  const std::string& busAddress() const { return bus_->address(); }

  // Stops the keyring daemon (the bus stays) and waits until its name has
  // left the bus; startKeyring() brings it back over the same keyring files.
  void stopKeyring();
  bool startKeyring(std::string* why = nullptr);

  // Locks every collection, as a user's screen lock does.
  bool lockAll();

 private:
  KeyringSession() = default;

  TempDir dir_{"courier-keyring"};
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<Subprocess> keyring_;
};

}  // namespace courier::testing
