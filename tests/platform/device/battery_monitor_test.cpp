// The battery from a fake power-supply tree and from a stand-in of UPower on
// a private bus: its charge and state, changes followed, and the phone's
// battery level and state (with their notifications) from the same reading.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/notification_center.h"
#include "platform/device/battery_monitor.h"
#include "platform/device/device.h"
#include "platform/threads/run_loop.h"
#include "tests/platform/device/session_bus_fixture.h"
#include "tests/platform/device/sysfs_tree.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using Files = testing::SysfsFiles;
using testing::writeSysfsTree;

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
    courier::testing::TempDir root("power");
    writeSysfsTree(root, test.files);
    const BatteryStatus got = readPowerSupplyBatteries(root.path());
    EXPECT_EQ(got.present, test.expected.present);
    EXPECT_NEAR(got.level, test.expected.level, 1e-9);
    EXPECT_EQ(got.state, test.expected.state);
  }
}

constexpr const char* kUPowerIntrospection = R"xml(<node>
<interface name="org.freedesktop.UPower.Device">
  <property name="IsPresent" type="b" access="read"/>
  <property name="Type" type="u" access="read"/>
  <property name="Percentage" type="d" access="read"/>
  <property name="State" type="u" access="read"/>
</interface>
</node>)xml";
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";

// UPower's display device on its own thread and GLib context.
class UPowerStandIn {
 public:
  UPowerStandIn(const std::string& address, double percentage, guint32 state)
      : percentage_(percentage), state_(state) {
    thread_ = std::thread([this, address] { run(address); });
  }
  ~UPowerStandIn() {
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                          loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The battery changes, announced as UPower does (only what changed).
  void change(double percentage, guint32 state) {
    {
      std::lock_guard lock(mutex_);
      percentage_ = percentage;
      state_ = state;
    }
    g_main_context_invoke(
        context_,
        [](gpointer data) {
          auto* self = static_cast<UPowerStandIn*>(data);
          GVariantBuilder changed;
          g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
          {
            std::lock_guard lock(self->mutex_);
            g_variant_builder_add(&changed, "{sv}", "Percentage", g_variant_new_double(self->percentage_));
            g_variant_builder_add(&changed, "{sv}", "State", g_variant_new_uint32(self->state_));
          }
          g_dbus_connection_emit_signal(self->bus_, nullptr, kDisplayDevice, "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged",
                                        g_variant_new("(sa{sv}as)", "org.freedesktop.UPower.Device", &changed, nullptr),
                                        nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  void run(const std::string& address) {
    g_main_context_push_thread_default(context_);
    bus_ = courier::testing::connectToBus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kUPowerIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &UPowerStandIn::get, nullptr, {}};
    g_dbus_connection_register_object(bus_, kDisplayDevice, node->interfaces[0], &vtable, this, nullptr, nullptr);
    const guint owner = g_bus_own_name_on_connection(bus_, "org.freedesktop.UPower", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     nullptr, nullptr, nullptr, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
  }

  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                       gpointer data) {
    auto* self = static_cast<UPowerStandIn*>(data);
    const std::string name = property;
    std::lock_guard lock(self->mutex_);
    if (name == "IsPresent") return g_variant_new_boolean(TRUE);
    if (name == "Type") return g_variant_new_uint32(2);  // battery
    if (name == "Percentage") return g_variant_new_double(self->percentage_);
    return g_variant_new_uint32(self->state_);
  }

  std::mutex mutex_;
  double percentage_;
  guint32 state_;
  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
};

class BatteryMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = testing::sharedSessionBus(&why);
    if (!bus_) GTEST_SKIP() << "no private bus: " << why;
    options_.powerSupplyRoot = root_.path();
    options_.upowerOnSessionBus = true;  // the private bus, never this machine's UPower
    options_.pollSeconds = 0.05;
    changes_ = base::NotificationCenter::defaultCenter().addObserver(
        this, kBatteryStatusDidChangeNotification, nullptr, [this](const base::Notification&) { ++changeCount_; });
  }
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(this);
    Device::current().setBatteryMonitoringEnabled(false);
    BatteryMonitor::replaceShared(nullptr);
    threads::RunLoop::main().runUntilIdle();
  }
  static bool waitFor(const std::function<bool()>& condition) { return threads::RunLoop::main().runUntil(condition, 30); }

  courier::testing::PrivateBus* bus_ = nullptr;
  courier::testing::TempDir root_{"power"};
  BatteryMonitor::Options options_;
  base::NotificationCenter::ObserverId changes_{};
  int changeCount_ = 0;
};

TEST_F(BatteryMonitorTest, WithoutUPowerTheKernelsFilesAreFollowed) {
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.UPower", false));
  writeSysfsTree(root_, {{"BAT0/capacity", "64\n"}, {"BAT0/status", "Discharging\n"}});
  auto monitor = BatteryMonitor::create(options_);
  ASSERT_TRUE(waitFor([&] { return monitor->status().present; }));
  EXPECT_DOUBLE_EQ(monitor->status().level, 0.64);
  EXPECT_EQ(monitor->status().state, BatteryState::Unplugged);
  ASSERT_TRUE(waitFor([&] { return changeCount_ >= 1; })) << "the change is told on the main thread";

  writeSysfsTree(root_, {{"BAT0/status", "Charging\n"}});
  ASSERT_TRUE(waitFor([&] { return monitor->status().state == BatteryState::Charging; }));
  EXPECT_TRUE(waitFor([&] { return changeCount_ >= 2; }));
}

TEST_F(BatteryMonitorTest, UPowerComesFirstAndItsChangesAreFollowed) {
  writeSysfsTree(root_, {{"BAT0/capacity", "5\n"}, {"BAT0/status", "Discharging\n"}});  // not what UPower says
  UPowerStandIn upower(bus_->address(), 81, 2);
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.UPower", true));
  auto monitor = BatteryMonitor::create(options_);
  ASSERT_TRUE(waitFor([&] { return monitor->status().present; }));
  EXPECT_DOUBLE_EQ(monitor->status().level, 0.81);
  EXPECT_EQ(monitor->status().state, BatteryState::Unplugged);

  // The phone's battery is that same reading, and its notifications follow.
  BatteryMonitor::replaceShared(monitor);
  Device& device = Device::current();
  EXPECT_FLOAT_EQ(device.batteryLevel(), -1) << "not monitoring yet";
  EXPECT_EQ(device.batteryState(), BatteryState::Unknown);
  device.setBatteryMonitoringEnabled(true);
  EXPECT_FLOAT_EQ(device.batteryLevel(), 0.81f);
  EXPECT_EQ(device.batteryState(), BatteryState::Unplugged);
  int levels = 0, states = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  center.addObserver(&levels, kDeviceBatteryLevelDidChangeNotification, nullptr,
                     [&](const base::Notification&) { ++levels; });
  center.addObserver(&states, kDeviceBatteryStateDidChangeNotification, nullptr,
                     [&](const base::Notification&) { ++states; });

  upower.change(82.5, 1);  // plugged in
  ASSERT_TRUE(waitFor([&] { return states == 1; }));
  EXPECT_EQ(device.batteryState(), BatteryState::Charging);
  EXPECT_FLOAT_EQ(device.batteryLevel(), 0.825f);
  EXPECT_EQ(levels, 1);
  upower.change(100, 4);
  ASSERT_TRUE(waitFor([&] { return states == 2; }));
  EXPECT_EQ(device.batteryState(), BatteryState::Full);
  center.removeObserver(&levels);
  center.removeObserver(&states);
}

}  // namespace
}  // namespace platform::device
