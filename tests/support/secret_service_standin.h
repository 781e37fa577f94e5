#pragma once

// A stand-in desktop keyring for tests: the Secret Service on a private
// D-Bus bus that the process takes for its session bus
// (DBUS_SESSION_BUS_ADDRESS, put back when the object goes), scripted to
// refuse in the ways a desktop does. It keeps no items (searches find
// nothing), except for one locked item in the locked behaviours. Served on a
// thread of its own.

#include <memory>
#include <string>

#include "tests/support/bus_service_thread.h"

namespace courier::testing {

class SecretServiceStandIn {
 public:
  enum class Behaviour {
    kPromptNeverAnswered,  // creating an item asks for a prompt that never completes
    kPromptDismissed,      // ... that the user cancels
    kNoDefaultCollection,  // the default collection does not exist, and the prompt to make one cannot show
    // The keyring holds `item`, locked (after a screen lock or a reboot);
    // writes prompt as in kPromptDismissed.
    kLockedItemUnlocks,    // its unlock prompt, once shown, unlocks it (the user typed the keyring's password)
    kLockedItemStaysLocked,  // ... is cancelled by the user
  };

  // The item of the locked behaviours: the attributes "service" and
  // "account" and its secret.
  struct Item {
    std::string service;
    std::string account;
    std::string secret;
  };

  // nullptr (with `why`) when the bus does not come up.
  static std::unique_ptr<SecretServiceStandIn> start(Behaviour behaviour, std::string* why, Item item = {});
  ~SecretServiceStandIn();
  SecretServiceStandIn(const SecretServiceStandIn&) = delete;
  SecretServiceStandIn& operator=(const SecretServiceStandIn&) = delete;

  const std::string& busAddress() const { return service_->address(); }

  // How many prompts were shown (Prompt called), and how many of them the
  // client took back (Dismiss).
  int promptsShown() const;
  int promptsDismissed() const;
  // Whether the locked behaviours' item is unlocked now.
  bool itemUnlocked() const;
  // Whether the keyring still holds the locked behaviours' item (Item.Delete
  // removes it once unlocked; a locked one answers IsLocked).
  bool holdsItem() const;
  // The user unlocks the keyring at the desktop (as at their next login).
  void unlockKeyring();
  // Waits (real time, up to `seconds`) until at least `count` prompts were shown.
  bool waitForPrompts(int count, double seconds = 30.0) const;

  struct State;

 private:
  SecretServiceStandIn() = default;
  std::shared_ptr<State> state_;
  std::unique_ptr<BusServiceThread> service_;  // after state_: stops serving before it goes
};

}  // namespace courier::testing
