// Compass headings through a stand-in of iio-sensor-proxy on a private bus:
// a machine whose sensor proxy has a compass offers headings (claimed while
// wanted, each change of the reading delivered on the main thread); one
// without keeps to what its position source offers.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/device/location_manager.h"
#include "platform/device/location_source.h"
#include "platform/threads/run_loop.h"
#include "tests/platform/device/session_bus_fixture.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

constexpr const char* kCompassIntrospection = R"xml(<node>
<interface name="net.hadess.SensorProxy.Compass">
  <method name="ClaimCompass"/><method name="ReleaseCompass"/>
  <property name="HasCompass" type="b" access="read"/>
  <property name="CompassHeading" type="d" access="read"/>
</interface>
</node>)xml";

constexpr const char* kCompassObject = "/net/hadess/SensorProxy/Compass";

// The sensor proxy on its own thread and GLib context.
class SensorProxyStandIn {
 public:
  // context_ and loop_ are member initializers, so they exist before the thread starts and uses
  // them.
  SensorProxyStandIn(const std::string& address, bool hasCompass) : hasCompass_(hasCompass) {
    thread_ = std::thread([this, address] { run(address); });
  }
  ~SensorProxyStandIn() {
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                          loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // The reading turns to `degrees`, announced as the sensor proxy does. The
  // value crosses through an atomic: the sanitizer cannot see GLib hand
  // the call over.
  void turnTo(double degrees) {
    pending_.store(degrees);
    g_main_context_invoke(
        context_,
        [](gpointer data) {
          auto* self = static_cast<SensorProxyStandIn*>(data);
          self->heading_ = self->pending_.load();
          GVariantBuilder changed;
          g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&changed, "{sv}", "CompassHeading", g_variant_new_double(self->heading_));
          // As in change() of SystemBus, only the changed property is sent.
          g_dbus_connection_emit_signal(self->bus_, nullptr, kCompassObject, "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged",
                                        g_variant_new("(sa{sv}as)", "net.hadess.SensorProxy.Compass", &changed, nullptr),
                                        nullptr);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  int claims() const { return claims_.load(); }
  int releases() const { return releases_.load(); }

 private:
  // The context is pushed as the thread default so the connection's callbacks dispatch on this
  // thread's loop. The object gets `this` with no free function, since the destructor outlives the
  // loop. After quit, the name is released and the connection closed before the context is popped.
  void run(const std::string& address) {
    g_main_context_push_thread_default(context_);
    bus_ = courier::testing::connectToBus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kCompassIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&SensorProxyStandIn::call, &SensorProxyStandIn::get, nullptr, {}};
    g_dbus_connection_register_object(bus_, kCompassObject, node->interfaces[0], &vtable, this, nullptr, nullptr);
    const guint owner = g_bus_own_name_on_connection(bus_, "net.hadess.SensorProxy", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     nullptr, nullptr, nullptr, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
  }

  // Counts claims and releases; any method, known or not, gets an empty reply.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SensorProxyStandIn*>(data);
    if (std::string(method) == "ClaimCompass") ++self->claims_;
    if (std::string(method) == "ReleaseCompass") ++self->releases_;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Every property other than HasCompass is answered with the heading.
  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                       gpointer data) {
    auto* self = static_cast<SensorProxyStandIn*>(data);
    if (std::string(property) == "HasCompass") return g_variant_new_boolean(self->hasCompass_);
    return g_variant_new_double(self->heading_);
  }

  const bool hasCompass_;
  double heading_ = 90;  // stand-in thread only
  std::atomic<double> pending_{90};
  GDBusConnection* bus_ = nullptr;
  std::atomic<int> claims_{0};
  std::atomic<int> releases_{0};
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
};

// Keeps each heading delivered; the test only reads them between turns of the main loop.
struct HeadingRecorder : LocationManagerDelegate {
  std::vector<Heading> headings;
  void locationManagerDidUpdateHeading(LocationManager&, const Heading& h) override { headings.push_back(h); }
};

class CompassHeadingTest : public ::testing::Test {
 protected:
  // Skips when no private bus can be had. The location source factory is reset to the default, and
  // the file source variable is cleared. The IIO root points at an empty directory, so no
  // magnetometer is found in sysfs.
  void SetUp() override {
    std::string why;
    bus_ = testing::sharedSessionBus(&why);
    if (!bus_) GTEST_SKIP() << "no private bus: " << why;
    setLocationSourceFactory(nullptr);  // the default choice
    ::unsetenv("COURIER_LOCATION_FILE");
    ::setenv("COURIER_IIO_ROOT", iio_.path().c_str(), 1);  // no magnetometer in sysfs unless a test adds one
    ASSERT_TRUE(bus_->waitForName("org.freedesktop.GeoClue2", false));
  }
  void TearDown() override { ::unsetenv("COURIER_IIO_ROOT"); }
  // Runs the main loop in slices of 0.05, for at most 30 seconds by the steady clock, and returns
  // the condition's last value.
  static bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      threads::RunLoop::main().runUntil(condition, 0.05);
    }
    return condition();
  }
  courier::testing::PrivateBus* bus_ = nullptr;
  courier::testing::TempDir iio_{"iio"};
};

TEST_F(CompassHeadingTest, AMagnetometerGivesHeadingsWhileTheyAreWanted) {
  SensorProxyStandIn sensors(bus_->address(), true);
  ASSERT_TRUE(bus_->waitForName("net.hadess.SensorProxy", true));
  HeadingRecorder recorder;
  auto manager = LocationManager::create();
  ASSERT_TRUE(manager->headingAvailable());
  EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::Denied) << "no position source on this bus";
  manager->setDelegate(&recorder);
  manager->setHeadingFilter(kHeadingFilterNone);
  manager->startUpdatingHeading();
  ASSERT_TRUE(waitUntil([&] { return !recorder.headings.empty(); }));
  EXPECT_EQ(sensors.claims(), 1);
  EXPECT_DOUBLE_EQ(recorder.headings[0].magneticHeading, 90);
  EXPECT_LT(recorder.headings[0].trueHeading, 0) << "no position: true north unknown";
  EXPECT_GT(recorder.headings[0].headingAccuracy, 0) << "a heading the map takes";

  sensors.turnTo(212.5);
  ASSERT_TRUE(waitUntil([&] { return recorder.headings.size() >= 2; }));
  EXPECT_DOUBLE_EQ(recorder.headings.back().magneticHeading, 212.5);

  manager->stopUpdatingHeading();
  EXPECT_TRUE(waitUntil([&] { return sensors.releases() == 1; }));
}

TEST_F(CompassHeadingTest, WithoutACompassTheMachineHasNoHeading) {
  SensorProxyStandIn sensors(bus_->address(), false);
  ASSERT_TRUE(bus_->waitForName("net.hadess.SensorProxy", true));
  auto manager = LocationManager::create();
  // The proxy reports no compass and the sysfs root is empty, so no heading source exists.
  EXPECT_FALSE(manager->headingAvailable());
}

// Where the sensor proxy would keep its compass to itself, sysfs still
// gives the magnetometer: it is read first.
TEST_F(CompassHeadingTest, TheMagnetometerInSysfsComesBeforeTheSensorProxy) {
  SensorProxyStandIn sensors(bus_->address(), true);
  ASSERT_TRUE(bus_->waitForName("net.hadess.SensorProxy", true));
  // These raw values are expected to give 90, the same as the sensor proxy's starting heading.
  // Only a claim count of 0 shows the sysfs reading was the one used.
  iio_.writeFile("iio:device0/in_magn_x_raw", "-30\n");
  iio_.writeFile("iio:device0/in_magn_y_raw", "0\n");
  HeadingRecorder recorder;
  auto manager = LocationManager::create();
  ASSERT_TRUE(manager->headingAvailable());
  manager->setDelegate(&recorder);
  manager->startUpdatingHeading();
  ASSERT_TRUE(waitUntil([&] { return !recorder.headings.empty(); }));
  EXPECT_DOUBLE_EQ(recorder.headings[0].magneticHeading, 90);
  manager->stopUpdatingHeading();
  EXPECT_EQ(sensors.claims(), 0);
}

}  // namespace
}  // namespace platform::device
