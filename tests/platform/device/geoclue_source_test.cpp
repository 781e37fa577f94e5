// The GeoClue2 source against a stand-in GeoClue on a private bus: the
// client is set up and started, its LocationUpdated signals become
// positions on the main thread, a refusal becomes "denied", and no GeoClue
// at all means no source.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/device/location_manager.h"
#include "platform/device/location_source.h"
#include "platform/threads/run_loop.h"
#include "tests/platform/device/session_bus_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/private_bus.h"

namespace platform::device {
namespace {

using courier::testing::PrivateBus;

constexpr const char* kIntrospection = R"xml(<node>
<interface name="org.freedesktop.GeoClue2.Manager">
  <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
  <method name="DeleteClient"><arg name="client" type="o" direction="in"/></method>
</interface>
<interface name="org.freedesktop.GeoClue2.Client">
  <method name="Start"/><method name="Stop"/>
  <property name="DesktopId" type="s" access="readwrite"/>
  <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
  <property name="DistanceThreshold" type="u" access="readwrite"/>
  <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
</interface>
<interface name="org.freedesktop.GeoClue2.Location">
  <property name="Latitude" type="d" access="read"/>
  <property name="Longitude" type="d" access="read"/>
  <property name="Accuracy" type="d" access="read"/>
  <property name="Altitude" type="d" access="read"/>
  <property name="Speed" type="d" access="read"/>
  <property name="Heading" type="d" access="read"/>
  <property name="Timestamp" type="(tt)" access="read"/>
</interface>
</node>)xml";

// Every GetClient reply returns this path, so there is only ever one client.
constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
// The location path carried by each LocationUpdated signal; get() answers its properties.
constexpr const char* kLocationPath = "/org/freedesktop/GeoClue2/Location/1";

// A GeoClue stand-in on its own thread and GLib context: hands out one
// client; on Start either refuses (AccessDenied) or announces one location.
class GeoClueStandIn {
 public:
  // `heading`: the direction of travel its position carries (-1: none).
  GeoClueStandIn(const std::string& address, bool refuse, double heading = -1) : refuse_(refuse), heading_(heading) {
    // run() uses context_ and loop_, which the member initialisers have already made before this
    // body runs.
    thread_ = std::thread([this, address] { run(address); });
  }
  ~GeoClueStandIn() {
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                          loop_);
    // Joined before the unrefs so that run() has finished with loop_ and context_.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::string desktopId() { std::lock_guard l(mutex_); return desktopId_; }
  guint32 accuracyLevel() { std::lock_guard l(mutex_); return accuracyLevel_; }
  int stops() { return stops_.load(); }

 private:
  void run(const std::string& address) {
    // Registered objects dispatch in the thread-default context of the registering thread, so this
    // makes every handler run on this thread's loop.
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = courier::testing::connectToBus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&GeoClueStandIn::call, &GeoClueStandIn::get, &GeoClueStandIn::set, {}};
    const char* paths[] = {"/org/freedesktop/GeoClue2/Manager", kClientPath, kLocationPath};
    for (int i = 0; i < 3; ++i) {
      g_dbus_connection_register_object(bus, paths[i], node->interfaces[i], &vtable, this, nullptr, nullptr);
    }
    // Owning the name is what the tests' waitForName(…, true) waits to see.
    const guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.GeoClue2", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     nullptr, nullptr, nullptr, nullptr);
    // Blocks until the destructor queues the quit.
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(node);
    // Closing (not just dropping) the connection makes the bus fail calls
    // still waiting for this stand-in at once.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context_);
  }

  static void call(GDBusConnection* bus, const gchar*, const gchar* path, const gchar*, const gchar* method,
                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<GeoClueStandIn*>(data);
    const std::string name = method;
    if (name == "GetClient") {
      // Any number of GetClient calls get the same client path.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
    } else if (name == "Start" && self->refuse_) {
      // The refusal is a D-Bus AccessDenied error, which the test expects to become the Denied
      // error and status.
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "'courier' disallowed, no agent");
    } else if (name == "Start") {
      // The reply to Start is queued before the signal, which is emitted on the client's path with
      // no destination.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      g_dbus_connection_emit_signal(bus, nullptr, path, "org.freedesktop.GeoClue2.Client", "LocationUpdated",
                                    g_variant_new("(oo)", "/", kLocationPath), nullptr);
    } else {
      // Only Stop is counted; DeleteClient and any other method simply succeed.
      if (name == "Stop") ++self->stops_;
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static GVariant* get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                       gpointer data) {
    auto* self = static_cast<GeoClueStandIn*>(data);
    const std::string name = property;
    if (name == "Latitude") return g_variant_new_double(39.91148);
    if (name == "Longitude") return g_variant_new_double(116.40588);
    if (name == "Accuracy") return g_variant_new_double(25.0);
    if (name == "Altitude") return g_variant_new_double(-1.7976931348623157e308);  // unknown
    if (name == "Speed") return g_variant_new_double(-1);
    if (name == "Heading") return g_variant_new_double(self->heading_);
    // Seconds and microseconds: 500000 microseconds add 0.5, so the test expects 1714550400.5.
    if (name == "Timestamp") return g_variant_new("(tt)", static_cast<guint64>(1714550400), static_cast<guint64>(500000));
    // Only the writable client properties need the lock, since set() may change them.
    std::lock_guard l(self->mutex_);
    if (name == "DesktopId") return g_variant_new_string(self->desktopId_.c_str());
    if (name == "RequestedAccuracyLevel") return g_variant_new_uint32(self->accuracyLevel_);
    // DistanceThreshold and any other property read as zero.
    return g_variant_new_uint32(0);
  }

  static gboolean set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                      GVariant* value, GError**, gpointer data) {
    auto* self = static_cast<GeoClueStandIn*>(data);
    std::lock_guard l(self->mutex_);
    const std::string name = property;
    if (name == "DesktopId") self->desktopId_ = g_variant_get_string(value, nullptr);
    // Other properties, DistanceThreshold among them, are accepted and dropped, and every set
    // reports success.
    if (name == "RequestedAccuracyLevel") self->accuracyLevel_ = g_variant_get_uint32(value);
    return TRUE;
  }

  const bool refuse_;
  const double heading_;
  // Made with the object, so the thread and the destructor can rely on both existing.
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  std::mutex mutex_;
  std::string desktopId_;
  guint32 accuracyLevel_ = 0;
  std::atomic<int> stops_{0};
};

struct GeoclueRecorder : LocationManagerDelegate {
  std::vector<Location> locations;
  std::vector<base::Error> errors;
  std::vector<AuthorizationStatus> statuses;
  void locationManagerDidChangeAuthorizationStatus(LocationManager&, AuthorizationStatus s) override {
    statuses.push_back(s);
  }
  void locationManagerDidUpdateToLocation(LocationManager&, const Location& l, const std::optional<Location>&) override {
    locations.push_back(l);
  }
  void locationManagerDidFailWithError(LocationManager&, const base::Error& e) override { errors.push_back(e); }
};

class GeoClueSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bus_ = testing::sharedSessionBus(&why);
    // Skipping in SetUp skips the test body too, so the tests use bus_ without checking it.
    if (!bus_) GTEST_SKIP() << "no private bus: " << why;
    setLocationSourceFactory(nullptr);  // the default choice
    ::unsetenv("COURIER_LOCATION_FILE");
    ::setenv("COURIER_IIO_ROOT", noSensors_.path().c_str(), 1);  // not this machine's magnetometer
  }
  void TearDown() override { ::unsetenv("COURIER_IIO_ROOT"); }
  PrivateBus* bus_ = nullptr;
  courier::testing::TempDir noSensors_{"no-iio"};
};

TEST_F(GeoClueSourceTest, PositionsArriveOnTheMainThread) {
  GeoClueStandIn geoclue(bus_->address(), false);
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.GeoClue2", true));
  GeoclueRecorder recorder;
  auto manager = LocationManager::create();
  // GeoClue now owns its name, so location services must count as enabled.
  ASSERT_TRUE(manager->locationServicesEnabled());
  EXPECT_FALSE(manager->headingAvailable());
  manager->setDelegate(&recorder);
  // The test expects this accuracy to reach GeoClue as RequestedAccuracyLevel 8.
  manager->setDesiredAccuracy(kLocationAccuracyBestForNavigation);
  manager->startUpdatingLocation();
  // Waiting on either list lets an error end the wait early and show up in the message below.
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !recorder.locations.empty() || !recorder.errors.empty(); },
                                                30.0));
  ASSERT_EQ(recorder.locations.size(), 1u) << (recorder.errors.empty() ? "" : recorder.errors[0].description());
  const Location& fix = recorder.locations[0];
  EXPECT_DOUBLE_EQ(fix.coordinate.latitude, 39.91148);
  EXPECT_DOUBLE_EQ(fix.coordinate.longitude, 116.40588);
  EXPECT_DOUBLE_EQ(fix.horizontalAccuracy, 25.0);
  EXPECT_LT(fix.verticalAccuracy, 0);  // no altitude
  EXPECT_DOUBLE_EQ(base::timeIntervalSince1970(fix.timestamp), 1714550400.5);
  EXPECT_EQ(geoclue.desktopId(), "courier");
  EXPECT_EQ(geoclue.accuracyLevel(), 8u);  // exact

  manager->stopUpdatingLocation();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (geoclue.stops() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(geoclue.stops(), 1);
}

// A position that carries a direction of travel makes GeoClue a heading
// source: true north, turned with the device like a compass's.
TEST_F(GeoClueSourceTest, ADirectionOfTravelIsAHeading) {
  // A heading of 75 should come back as both the location's course and the heading's true heading.
  GeoClueStandIn geoclue(bus_->address(), false, 75);
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.GeoClue2", true));
  struct : GeoclueRecorder {
    std::vector<Heading> headings;
    void locationManagerDidUpdateHeading(LocationManager&, const Heading& h) override { headings.push_back(h); }
  } recorder;
  auto manager = LocationManager::create();
  EXPECT_FALSE(manager->headingAvailable()) << "no direction seen yet";
  manager->setDelegate(&recorder);
  manager->startUpdatingLocation();
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !recorder.locations.empty(); }, 30.0));
  EXPECT_DOUBLE_EQ(recorder.locations[0].course, 75);
  // Only after a position with a direction has arrived does a heading become available.
  ASSERT_TRUE(manager->headingAvailable());
  manager->startUpdatingHeading();
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !recorder.headings.empty(); }, 30.0));
  EXPECT_DOUBLE_EQ(recorder.headings[0].trueHeading, 75);
  EXPECT_GT(recorder.headings[0].headingAccuracy, 0) << "a heading the map takes";
  manager->stopUpdatingHeading();
  manager->stopUpdatingLocation();
}

TEST_F(GeoClueSourceTest, RefusalIsDenied) {
  GeoClueStandIn geoclue(bus_->address(), true);
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.GeoClue2", true));
  GeoclueRecorder recorder;
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder);
  manager->startUpdatingLocation();
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !recorder.errors.empty(); }, 30.0));
  EXPECT_EQ(recorder.errors[0].domain(), LocationErrorDomain);
  EXPECT_EQ(recorder.errors[0].code(), static_cast<int>(LocationErrorCode::Denied));
  EXPECT_TRUE(recorder.locations.empty());
  // Exactly one status change, to Denied, and the manager keeps that status.
  EXPECT_EQ(recorder.statuses, std::vector<AuthorizationStatus>{AuthorizationStatus::Denied});
  EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::Denied);
}

TEST_F(GeoClueSourceTest, GeoClueLeavingMidSessionIsAnError) {
  auto geoclue = std::make_unique<GeoClueStandIn>(bus_->address(), false);
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.GeoClue2", true));
  GeoclueRecorder recorder;
  auto manager = LocationManager::create();
  manager->setDelegate(&recorder);
  manager->startUpdatingLocation();
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !recorder.locations.empty(); }, 30.0));
  geoclue.reset();
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !recorder.errors.empty(); }, 30.0));
  EXPECT_EQ(recorder.errors[0].code(), static_cast<int>(LocationErrorCode::Network));
  EXPECT_EQ(recorder.locations.size(), 1u);
}

TEST_F(GeoClueSourceTest, NoGeoClueMeansNoSource) {
  // Waits until nothing owns the name, so the manager finds no GeoClue.
  ASSERT_TRUE(bus_->waitForName("org.freedesktop.GeoClue2", false));
  auto manager = LocationManager::create();
  EXPECT_FALSE(manager->locationServicesEnabled());
  EXPECT_EQ(manager->authorizationStatus(), AuthorizationStatus::Denied);
}

}  // namespace
}  // namespace platform::device
