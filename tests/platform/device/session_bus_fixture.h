// One private session bus for the device tests of a process (GIO keeps its
// session connection for good), on which the stand-ins of the system's
// location and sensor services run; the sources are told to look there.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/private_bus.h"

namespace platform::device::testing {

// The variables are set again at every call: other tests of the process
// may have changed them meanwhile.
inline courier::testing::PrivateBus* sharedSessionBus(std::string* why) {
  static std::unique_ptr<courier::testing::PrivateBus> bus = courier::testing::PrivateBus::start(why);
  if (bus) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    ::setenv("COURIER_GEOCLUE_BUS", "session", 1);
    ::setenv("COURIER_SENSOR_BUS", "session", 1);
  }
  return bus.get();
}

}  // namespace platform::device::testing
