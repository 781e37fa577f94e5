// The shared bus connection outlives its bus: when the session bus goes away
// the process carries on (GIO's default would raise SIGTERM), so the keyring
// and location callers can report the loss.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device/dbus_names.h"
#include "tests/support/private_bus.h"

namespace platform::device {
namespace {

TEST(SharedBusDeathTest, LosingTheBusDoesNotEndTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        std::string why;
        auto bus = courier::testing::PrivateBus::start(&why);
        if (!bus) std::exit(3);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        GDBusConnection* connection = sharedBusConnection(G_BUS_TYPE_SESSION);
        if (!connection) std::exit(4);
        bus.reset();  // the bus daemon goes
        // Wait for GIO to see the close and run its handlers.
        while (!g_dbus_connection_is_closed(connection)) g_main_context_iteration(nullptr, TRUE);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::exit(busOffersName(connection, "org.freedesktop.secrets") ? 5 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::device
