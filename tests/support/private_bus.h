#pragma once

// A private D-Bus session bus for tests: dbus-daemon on a socket in a
// temporary folder, with no service activation (nothing starts behind the
// test's back). Stopped when the object goes; dies with the test process.

#include <memory>
#include <string>

#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

// GIO's connection type, so that users need not include GIO.
typedef struct _GDBusConnection GDBusConnection;

namespace courier::testing {

// A new connection to the bus at `address` (a message bus connection, EXTERNAL
// authentication); nullptr when it cannot be made. The caller unrefs it.
GDBusConnection* connectToBus(const std::string& address);

class PrivateBus {
 public:
  // nullptr (with `why`) when dbus-daemon is missing or does not come up.
  static std::unique_ptr<PrivateBus> start(std::string* why);

  const std::string& address() const { return address_; }
  // A folder for files of the bus's services.
  const TempDir& folder() const { return dir_; }

  // Polls (real time) until `name` is owned on the bus, or no longer is.
  bool waitForName(const std::string& name, bool owned, double seconds = 15.0) const;

 private:
  PrivateBus() = default;
  TempDir dir_{"courier-bus"};
  std::string address_;
  std::unique_ptr<Subprocess> daemon_;
};

}  // namespace courier::testing
