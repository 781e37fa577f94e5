// The battery from a fake power-supply tree and from a stand-in of UPower on
// a private system bus: its charge and state, changes followed, and the phone's
// battery level and state (with their notifications) from the same reading.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "platform/base/notification_center.h"
#include "platform/device/battery_monitor.h"
#include "platform/device/device.h"
#include "platform/threads/run_loop.h"
#include "tests/platform/device/sysfs_tree.h"
#include "tests/support/bus_service_thread.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using Files = testing::SysfsFiles;
using testing::writeSysfsTree;

// Table-driven: each case builds its own power-supply tree and reads it with
// readPowerSupplyBatteries, then compares presence, level and state. A case whose expected value
// is `{}` expects whatever a default-constructed BatteryStatus holds; here that stands for no
// battery. In the two-battery case the level is weighed by size: (2000 + 3000) / (2000 + 6000) =
// 0.625, not the 0.75 average of 1.0 and 0.5. Its state is Unplugged because one battery
// discharges, even though the other is Full.
TEST(PowerSupplyBatteries, ReadFromTheKernelsFiles) {
  const struct Case {
    const char* what;
    Files files;
    BatteryStatus expected;
  } cases[] = {
      {"capacity and status",
       {{"AC/online", "0\n"}, {"BAT0/capacity", "42\n"}, {"BAT0/status", "Discharging\n"}},
       {true, 0.42, BatteryState::Unplugged}},
      {"energy when there is no capacity",
       {{"BAT0/energy_now", "30000000\n"}, {"BAT0/energy_full", "60000000\n"}, {"BAT0/status", "Charging\n"}},
       {true, 0.5, BatteryState::Charging}},
      {"held below full on mains counts as plugged in",
       {{"BAT1/capacity", "80\n"}, {"BAT1/status", "Not charging\n"}},
       {true, 0.8, BatteryState::Charging}},
      {"two batteries weighed by their size; one running down",
       {{"BAT0/charge_now", "2000\n"}, {"BAT0/charge_full", "2000\n"}, {"BAT0/status", "Full\n"},
        {"BAT1/charge_now", "3000\n"}, {"BAT1/charge_full", "6000\n"}, {"BAT1/status", "Discharging\n"}},
       {true, 5000.0 / 8000, BatteryState::Unplugged}},
      {"full", {{"BAT0/capacity", "100\n"}, {"BAT0/status", "Full\n"}}, {true, 1, BatteryState::Full}},
      {"a bay without its battery", {{"BAT0/present", "0\n"}, {"BAT0/capacity", "0\n"}}, {}},
      {"a desktop: mains only", {{"AC/online", "1\n"}, {"AC/type", "Mains\n"}}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A fresh directory per case, so the files written for one case never show up in the next.
    courier::testing::TempDir root("power");
    writeSysfsTree(root, test.files);
    const BatteryStatus got = readPowerSupplyBatteries(root.path());
    EXPECT_EQ(got.present, test.expected.present);
    // Levels come from a division, such as 30000000 / 60000000 = 0.5 in the energy case, so they
    // are compared with a tolerance.
    EXPECT_NEAR(got.level, test.expected.level, 1e-9);
    EXPECT_EQ(got.state, test.expected.state);
  }
}

// Declares only the four read-only properties that SystemBus::get answers. There are no methods
// and no setter.
constexpr const char* kUPowerIntrospection = R"xml(<node>
<interface name="org.freedesktop.UPower.Device">
  <property name="IsPresent" type="b" access="read"/>
  <property name="Type" type="u" access="read"/>
  <property name="Percentage" type="d" access="read"/>
  <property name="State" type="u" access="read"/>
</interface>
</node>)xml";
// The object path used both to register the device and to emit its change signals.
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";

// A private system bus for the test, with UPower's display device on it
// when `percentage` is given.
class SystemBus {
 public:
  // `percentage` is on UPower's 0–100 scale; 81 is read back as 0.81. Without it, the bus still
  // runs but no UPower name is owned, so a monitor on this bus has to fall back to the kernel's
  // files.
  explicit SystemBus(std::optional<double> percentage = std::nullopt, guint32 state = 0) {
    battery_ = std::make_shared<Battery>();
    battery_->percentage = percentage.value_or(-1);
    battery_->state = state;
    std::string why;
    const bool upower = percentage.has_value();
    // The start callback runs with the service's connection; returning false makes start fail, and
    // `why` gets the reason.
    service_ = courier::testing::BusServiceThread::start(
        courier::testing::BusServiceThread::Role::kSystemBus,
        [battery = battery_, upower](GDBusConnection* connection) {
          // The connection is recorded even without UPower, before start() returns, so change()
          // always has a connection to emit on.
          battery->connection = connection;
          if (!upower) return true;
          GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kUPowerIntrospection, nullptr);
          // Only property reads are served; method calls and property writes have null handlers.
          static const GDBusInterfaceVTable vtable = {nullptr, &SystemBus::get, nullptr, {}};
          // The user data is a heap copy of the shared_ptr, deleted by the destroy notifier when
          // the object is unregistered. The Battery therefore lives as long as the registration
          // does.
          const guint id = g_dbus_connection_register_object(connection, kDisplayDevice, node->interfaces[0], &vtable,
                                                             new std::shared_ptr<Battery>(battery), [](gpointer data) {
                                                               delete static_cast<std::shared_ptr<Battery>*>(data);
                                                             },
                                                             nullptr);
          g_dbus_node_info_unref(node);
          // Start succeeds only if the object was registered (nonzero id) and the well-known name
          // was owned.
          return id != 0 && courier::testing::ownBusName(connection, "org.freedesktop.UPower");
        },
        &why);
    // A failed start does not throw; the failure is reported and `service_` stays null.
    EXPECT_TRUE(service_) << why;
  }

  // The battery changes, announced as UPower does (only what changed).
  void change(double percentage, guint32 state) {
    {
      // Percentage and state are swapped under the lock, so get() on the service thread never sees
      // one new value with one old.
      std::lock_guard lock(battery_->mutex);
      battery_->percentage = percentage;
      battery_->state = state;
    }
    // The signal carries just the two changed properties and an empty invalidated list; the null
    // destination broadcasts it.
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Percentage", g_variant_new_double(percentage));
    g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_uint32(state));
    g_dbus_connection_emit_signal(battery_->connection, nullptr, kDisplayDevice, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.freedesktop.UPower.Device", &changed, nullptr),
                                  nullptr);
  }

 private:
  // Shared by the test thread (change) and the service thread (get); the mutex guards percentage
  // and state.
  struct Battery {
    std::mutex mutex;
    double percentage = -1;
    guint32 state = 0;
    GDBusConnection* connection = nullptr;  // set before start() returns
  };

  // Answers by property name; any property other than the first three gets the state, which covers
  // State, the fourth declared property.
  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                       gpointer data) {
    Battery& battery = **static_cast<std::shared_ptr<Battery>*>(data);
    const std::string name = property;
    std::lock_guard lock(battery.mutex);
    if (name == "IsPresent") return g_variant_new_boolean(TRUE);
    if (name == "Type") return g_variant_new_uint32(2);  // battery
    if (name == "Percentage") return g_variant_new_double(battery.percentage);
    return g_variant_new_uint32(battery.state);
  }

  std::shared_ptr<Battery> battery_;
  std::unique_ptr<courier::testing::BusServiceThread> service_;
};

// Every monitor reads the temporary root and polls it every 0.05. The fixture counts each
// kBatteryStatusDidChangeNotification; the null sender means every sender.
class BatteryMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.powerSupplyRoot = root_.path();
    options_.pollSeconds = 0.05;
    changes_ = base::NotificationCenter::defaultCenter().addObserver(
        this, kBatteryStatusDidChangeNotification, nullptr, [this](const base::Notification&) { ++changeCount_; });
  }
  // The observer goes first, so the counting lambda cannot run after the fixture is gone. The main
  // loop is then drained, so deliveries still queued run before the next test starts.
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(this);
    Device::current().setBatteryMonitoringEnabled(false);
    BatteryMonitor::replaceShared(nullptr);
    threads::RunLoop::main().runUntilIdle();
  }
  // Notifications arrive on the main run loop, so waiting has to run that loop rather than sleep.
  static bool waitFor(const std::function<bool()>& condition) { return threads::RunLoop::main().runUntil(condition, 30); }

  courier::testing::TempDir root_{"power"};
  BatteryMonitor::Options options_;
  base::NotificationCenter::ObserverId changes_{};
  int changeCount_ = 0;
};

// The bus exists but has no UPower on it: capacity 64 reads as 0.64, and Discharging reads as
// Unplugged.
TEST_F(BatteryMonitorTest, WithoutUPowerTheKernelsFilesAreFollowed) {
  SystemBus withoutUPower;
  writeSysfsTree(root_, {{"BAT0/capacity", "64\n"}, {"BAT0/status", "Discharging\n"}});
  auto monitor = BatteryMonitor::create(options_);
  ASSERT_TRUE(waitFor([&] { return monitor->status().present; }));
  EXPECT_DOUBLE_EQ(monitor->status().level, 0.64);
  EXPECT_EQ(monitor->status().state, BatteryState::Unplugged);
  ASSERT_TRUE(waitFor([&] { return changeCount_ >= 1; })) << "the change is told on the main thread";

  // Only the poll can see this rewrite; the state change must also post a second notification.
  writeSysfsTree(root_, {{"BAT0/status", "Charging\n"}});
  ASSERT_TRUE(waitFor([&] { return monitor->status().state == BatteryState::Charging; }));
  EXPECT_TRUE(waitFor([&] { return changeCount_ >= 2; }));
}

TEST_F(BatteryMonitorTest, UPowerComesFirstAndItsChangesAreFollowed) {
  // Five percent contradicts UPower's 81, so a level of 0.81 shows that UPower is read before the
  // kernel's files.
  writeSysfsTree(root_, {{"BAT0/capacity", "5\n"}, {"BAT0/status", "Discharging\n"}});  // not what UPower says
  SystemBus upower(81, 2);
  auto monitor = BatteryMonitor::create(options_);
  ASSERT_TRUE(waitFor([&] { return monitor->status().present; }));
  EXPECT_DOUBLE_EQ(monitor->status().level, 0.81);
  EXPECT_EQ(monitor->status().state, BatteryState::Unplugged);

  // The phone's battery is that same reading, and its notifications follow.
  BatteryMonitor::replaceShared(monitor);
  Device& device = Device::current();
  // Until monitoring is enabled, the device reports -1 and Unknown. Enabling it gives the current
  // reading at once, without waiting.
  EXPECT_FLOAT_EQ(device.batteryLevel(), -1) << "not monitoring yet";
  EXPECT_EQ(device.batteryState(), BatteryState::Unknown);
  device.setBatteryMonitoringEnabled(true);
  EXPECT_FLOAT_EQ(device.batteryLevel(), 0.81f);
  EXPECT_EQ(device.batteryState(), BatteryState::Unplugged);
  // The observers are keyed by the counters' addresses, and the same keys remove them at the end.
  int levels = 0, states = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  center.addObserver(&levels, kDeviceBatteryLevelDidChangeNotification, nullptr,
                     [&](const base::Notification&) { ++levels; });
  center.addObserver(&states, kDeviceBatteryStateDidChangeNotification, nullptr,
                     [&](const base::Notification&) { ++states; });

  // A single signal changes both properties: 82.5 becomes 0.825, and state 1 becomes Charging. By
  // the time the state notification has come, the level notification has come too.
  upower.change(82.5, 1);  // plugged in
  ASSERT_TRUE(waitFor([&] { return states == 1; }));
  EXPECT_EQ(device.batteryState(), BatteryState::Charging);
  EXPECT_FLOAT_EQ(device.batteryLevel(), 0.825f);
  EXPECT_EQ(levels, 1);
  // State 4 maps to Full.
  upower.change(100, 4);
  ASSERT_TRUE(waitFor([&] { return states == 2; }));
  EXPECT_EQ(device.batteryState(), BatteryState::Full);
  center.removeObserver(&levels);
  center.removeObserver(&states);
}

}  // namespace
}  // namespace platform::device
