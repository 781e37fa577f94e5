// GeoClue2 over D-Bus: the manager gives this process a client object; the
// client, once started, signals LocationUpdated with the path of a location
// object whose properties hold the fix. Every D-Bus call and signal runs on
// the GLib worker thread; the source's state lives in a shared block so
// that late replies after the source has gone find it marked dead.

#include <gio/gio.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <optional>

#include "platform/base/log.h"
#include "platform/device/dbus_names.h"
#include "platform/device/glib_worker.h"
#include "platform/device/location_manager.h"
#include "platform/device/location_sources.h"

namespace platform::device {
namespace {

constexpr const char* kGeoClue = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kDesktopId = "courier";
constexpr int kCallTimeoutMs = 10000;
// GeoClue gives no accuracy for its heading; a satellite fix's course while
// moving holds to about this many degrees.
constexpr double kCourseAccuracy = 10;

// COURIER_GEOCLUE_BUS=session picks the session bus; anything else, or nothing, the system bus.
// The probe and the worker both ask here, so they use the same bus.
GBusType chosenBus() {
  const char* bus = std::getenv("COURIER_GEOCLUE_BUS");
  return bus && std::strcmp(bus, "session") == 0 ? G_BUS_TYPE_SESSION : G_BUS_TYPE_SYSTEM;
}

// GeoClue's accuracy levels: 1 country, 4 city, 5 neighbourhood, 6 street,
// 8 exact.
guint32 accuracyLevelFor(double metres) {
  // Thresholds are tried from the finest: a request within the ten-metre constant asks for the
  // exact level, one coarser than three kilometres only for the country.
  if (metres <= kLocationAccuracyNearestTenMeters) return 8;
  if (metres <= kLocationAccuracyHundredMeters) return 6;
  if (metres <= kLocationAccuracyKilometer) return 5;
  if (metres <= kLocationAccuracyThreeKilometers) return 4;
  return 1;
}

// Outlives the source: every queued worker task and every signal subscription holds its own
// shared_ptr to it, and alive tells them whether the source still exists.
struct Shared {
  std::mutex mutex;
  bool alive = true;
  // The agent refused this application (AccessDenied): the status is Denied
  // from then on.
  std::atomic<bool> denied{false};
  // A position has carried a direction of travel: GeoClue gives headings.
  std::atomic<bool> headingSeen{false};
  // Copied from the source under the mutex; callbacks take a copy under the lock and call it
  // outside.
  LocationSource::Sink sink;  // copied at start
  bool headingWanted = false;           // under the mutex
  std::optional<Heading> lastHeading;  // under the mutex
  // Worker thread only:
  GDBusConnection* bus = nullptr;
  std::string clientPath;
  guint subscription = 0;
  guint ownerWatch = 0;  // NameOwnerChanged of GeoClue while running
  bool running = false;
  double accuracy = kLocationAccuracyBest;
  double distance = kDistanceFilterNone;
};

// Does nothing once the source is gone. A Denied error flips denied only once (exchange), so
// authorizationChanged hears the first refusal alone, while failure hears every error.
void report(const std::shared_ptr<Shared>& shared, const base::Error& error) {
  LocationSource::Sink sink;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->alive) return;
    sink = shared->sink;
  }
  const bool refused = error.code() == static_cast<std::int64_t>(LocationErrorCode::Denied);
  if (refused && !shared->denied.exchange(true) && sink.authorizationChanged) {
    sink.authorizationChanged(AuthorizationStatus::Denied);
  }
  if (sink.failure) sink.failure(error);
}

// A remote error named AccessDenied becomes Denied; any other failure, a timeout or a missing
// service included, becomes Network. The caller still owns and clears the GError.
base::Error errorFrom(GError* error) {
  gchar* remote = g_dbus_error_get_remote_error(error);
  const bool denied = remote && std::strstr(remote, "AccessDenied") != nullptr;
  g_free(remote);
  const std::string text = error->message;
  return denied ? makeLocationError(LocationErrorCode::Denied, "The location service refused: " + text)
                : makeLocationError(LocationErrorCode::Network, "The location service failed: " + text);
}

// A missing property, or one of another type, gives the fallback; callers choose fallbacks no real
// fix has: 1000 lies outside every latitude and longitude, -1 marks an unknown accuracy, speed or
// course, -DBL_MAX a missing altitude.
double propertyDouble(GVariant* properties, const char* name, double otherwise) {
  double value = otherwise;
  if (!g_variant_lookup(properties, name, "d", &value)) return otherwise;
  return value;
}

// GeoClue's heading is the direction of travel against true north; it
// stands for the way the device faces as the phone's does when moving.
Heading headingAlong(const Location& location) {
  Heading heading;
  heading.trueHeading = location.course;
  heading.magneticHeading = -1;  // GeoClue does not say
  heading.headingAccuracy = kCourseAccuracy;
  heading.timestamp = location.timestamp;
  return heading;
}

void onLocationUpdated(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  // data is the heap shared_ptr given at subscription; this copy keeps Shared alive for the whole
  // call.
  auto shared = *static_cast<std::shared_ptr<Shared>*>(data);
  const gchar* newPath = nullptr;
  // The signal carries the old and new location paths; only the new one is read.
  g_variant_get(parameters, "(&o&o)", nullptr, &newPath);
  GError* error = nullptr;
  // A blocking call on the worker thread, for up to kCallTimeoutMs; a failure is reported, not
  // retried.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kGeoClue, newPath, "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.freedesktop.GeoClue2.Location"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    report(shared, errorFrom(error));
    g_clear_error(&error);
    return;
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  Location location;
  location.coordinate = {propertyDouble(properties, "Latitude", 1000), propertyDouble(properties, "Longitude", 1000)};
  location.horizontalAccuracy = propertyDouble(properties, "Accuracy", -1);
  const double altitude = propertyDouble(properties, "Altitude", -DBL_MAX);
  // Altitude only when GeoClue gave one; the vertical accuracy then reuses the horizontal, the
  // only figure GeoClue sends.
  if (altitude > -DBL_MAX) {
    location.altitude = altitude;
    location.verticalAccuracy = location.horizontalAccuracy;
  }
  location.speed = propertyDouble(properties, "Speed", -1);
  location.course = propertyDouble(properties, "Heading", -1);
  guint64 seconds = 0, micros = 0;
  // Seconds and microseconds since 1970: (1000, 500000) gives 1000.5 s. Without a timestamp the
  // fix counts as taken now.
  if (g_variant_lookup(properties, "Timestamp", "(tt)", &seconds, &micros)) {
    location.timestamp = base::dateFromTimeIntervalSince1970(static_cast<double>(seconds) + micros / 1e6);
  } else {
    location.timestamp = base::now();
  }
  g_variant_unref(properties);
  g_variant_unref(reply);
  // A fix without a usable position reaches the sink as LocationUnknown, never as a location.
  if (!isValidCoordinate(location.coordinate)) {
    report(shared, makeLocationError(LocationErrorCode::LocationUnknown, "The location service sent no position."));
    return;
  }
  // A course from 0 up to but not including 360 counts as moving: 359.9 is, while 360 and the -1
  // fallback are not.
  const bool moving = location.course >= 0 && location.course < 360;
  LocationSource::Sink sink;
  bool headingWanted = false;
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->alive) return;
    sink = shared->sink;
    headingWanted = shared->headingWanted;
    // Kept even while nobody wants headings, so startHeading() can replay it at once.
    if (moving) shared->lastHeading = headingAlong(location);
  }
  if (moving) shared->headingSeen = true;
  if (sink.location) sink.location(location);
  // A heading goes out only while wanted, built from the same fix as the location just delivered.
  if (moving && headingWanted && sink.heading) sink.heading(headingAlong(location));
}

void dropSubscriptions(Shared& s) {
  // Zeroing the ids makes a second call harmless; unsubscribing makes GLib delete the shared_ptr
  // that subscription held.
  for (guint* id : {&s.subscription, &s.ownerWatch}) {
    if (*id) g_dbus_connection_signal_unsubscribe(s.bus, *id);
    *id = 0;
  }
}

// GeoClue left the bus while updates ran (it crashed or was restarted): its
// client is gone, so the next start asks for a new one.
void onOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
  auto shared = *static_cast<std::shared_ptr<Shared>*>(data);
  const gchar* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
  // Ignored unless updates run, or when the name gained an owner; an empty new owner means GeoClue
  // left the bus.
  if (!shared->running || (newOwner && *newOwner)) return;
  shared->running = false;
  // With no client path, the next startOnWorker() asks the manager for a new client.
  shared->clientPath.clear();
  dropSubscriptions(*shared);
  report(shared, makeLocationError(LocationErrorCode::Network, "The location service stopped."));
}

guint subscribe(Shared& s, const std::shared_ptr<Shared>& shared, const char* sender, const char* interface,
                const char* member, const char* path, const char* arg0, GDBusSignalCallback callback) {
  // arg0 filters by the first argument; for NameOwnerChanged that is the name, so only GeoClue's
  // changes arrive.
  return g_dbus_connection_signal_subscribe(s.bus, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
                                            callback, new std::shared_ptr<Shared>(shared), [](gpointer data) {
                                              delete static_cast<std::shared_ptr<Shared>*>(data);
                                            });
}

// Sets one property of the client; true when GeoClue answered, otherwise error holds the reason.
bool setProperty(Shared& s, const char* name, GVariant* value, GError** error) {
  GVariant* reply = g_dbus_connection_call_sync(s.bus, kGeoClue, s.clientPath.c_str(),
                                                "org.freedesktop.DBus.Properties", "Set",
                                                g_variant_new("(ssv)", "org.freedesktop.GeoClue2.Client", name, value),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// Worker thread.
void startOnWorker(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  // A second start while running changes nothing here; startLocation() has already refreshed the
  // sink.
  if (s.running) return;
  GError* error = nullptr;
  // Opened on the first start and kept until the source is destroyed.
  if (!s.bus) s.bus = sharedBusConnection(chosenBus());
  if (!s.bus) error = g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER, "the bus is not there");
  // The client is reused across stops and starts and asked for anew only when there is none: at
  // the first start or after GeoClue left.
  if (s.bus && s.clientPath.empty()) {
    GVariant* reply = g_dbus_connection_call_sync(s.bus, kGeoClue, kManagerPath, "org.freedesktop.GeoClue2.Manager",
                                                  "GetClient", nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    if (reply) {
      const gchar* path = nullptr;
      g_variant_get(reply, "(&o)", &path);
      s.clientPath = path;
      g_variant_unref(reply);
    }
  }
  // Each step runs only if the ones before succeeded, so error holds the first failure. A distance
  // of zero or below is sent as 0; 12.7 m is sent as 12.
  if (!error && s.bus && !s.clientPath.empty() &&
      setProperty(s, "DesktopId", g_variant_new_string(kDesktopId), &error) &&
      setProperty(s, "RequestedAccuracyLevel", g_variant_new_uint32(accuracyLevelFor(s.accuracy)), &error) &&
      setProperty(s, "DistanceThreshold",
                  g_variant_new_uint32(s.distance > 0 ? static_cast<guint32>(s.distance) : 0), &error)) {
    // Subscribed before Start, so an update sent as soon as the client starts is not missed.
    s.subscription = subscribe(s, shared, kGeoClue, "org.freedesktop.GeoClue2.Client", "LocationUpdated",
                               s.clientPath.c_str(), nullptr, onLocationUpdated);
    s.ownerWatch = subscribe(s, shared, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                             "/org/freedesktop/DBus", kGeoClue, onOwnerChanged);
    GVariant* reply = g_dbus_connection_call_sync(s.bus, kGeoClue, s.clientPath.c_str(),
                                                  "org.freedesktop.GeoClue2.Client", "Start", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      s.running = true;
      return;
    }
    // Start failed: the subscriptions go, the client path stays for the next try.
    dropSubscriptions(s);
  }
  // Without a GError the failure counts as Denied, which report() also turns into the Denied
  // status.
  report(shared, error ? errorFrom(error)
                       : makeLocationError(LocationErrorCode::Denied, "The location service did not answer."));
  g_clear_error(&error);
}

// Worker thread.
void stopOnWorker(const std::shared_ptr<Shared>& shared, bool release) {
  Shared& s = *shared;
  if (s.running) {
    // The answer to Stop is ignored: the source counts as stopped either way.
    GVariant* reply = g_dbus_connection_call_sync(s.bus, kGeoClue, s.clientPath.c_str(),
                                                  "org.freedesktop.GeoClue2.Client", "Stop", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    s.running = false;
  }
  if (s.bus) dropSubscriptions(s);
  // release is true only from the destructor: the client is deleted at the manager and the bus
  // reference dropped; stopLocation() keeps both for the next start.
  if (release && s.bus) {
    if (!s.clientPath.empty()) {
      GVariant* reply = g_dbus_connection_call_sync(
          s.bus, kGeoClue, kManagerPath, "org.freedesktop.GeoClue2.Manager", "DeleteClient",
          g_variant_new("(o)", s.clientPath.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    g_object_unref(s.bus);
    s.bus = nullptr;
  }
}

class GeoClueSource final : public LocationSource {
 public:
  GeoClueSource() : shared_(std::make_shared<Shared>()) {}
  ~GeoClueSource() override {
    {
      std::lock_guard lock(shared_->mutex);
      // Cleared under the lock first, so a callback already running or still queued finds the
      // source dead and never reaches its sink.
      shared_->alive = false;
    }
    auto shared = shared_;
    // The teardown runs on the worker, possibly after this destructor has returned; the copy keeps
    // Shared alive until then.
    runOnGlibWorker([shared] { stopOnWorker(shared, true); });
  }

  // GeoClue asks its agent when a client starts: until a refusal, the
  // application counts as allowed while in use.
  AuthorizationStatus authorizationStatus() const override {
    // Only report()'s first Denied error turns this to Denied, and nothing turns it back.
    return shared_->denied ? AuthorizationStatus::Denied : AuthorizationStatus::AuthorizedWhenInUse;
  }

  void setDesiredAccuracy(double metres) override {
    auto shared = shared_;
    // Like every worker-only field, written on the worker; startOnWorker() sends it, so it reaches
    // GeoClue at the next start, not while running.
    runOnGlibWorker([shared, metres] { shared->accuracy = metres; });
  }
  void setDistanceFilter(double metres) override {
    auto shared = shared_;
    runOnGlibWorker([shared, metres] { shared->distance = metres; });
  }

  void startLocation() override {
    {
      std::lock_guard lock(shared_->mutex);
      // Copied under the lock because the worker reads it in its callbacks.
      shared_->sink = sink();
    }
    auto shared = shared_;
    runOnGlibWorker([shared] { startOnWorker(shared); });
  }
  void stopLocation() override {
    auto shared = shared_;
    runOnGlibWorker([shared] { stopOnWorker(shared, false); });
  }

  // Headings ride on the positions: they come while positions are on too.
  bool providesHeading() const override { return shared_->headingSeen; }
  // The last direction of travel comes at once, as a compass's first
  // reading would.
  void startHeading() override {
    std::optional<Heading> last;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->headingWanted = true;
      shared_->sink = sink();
      last = shared_->lastHeading;
    }
    // The replay runs on the caller's thread, outside the lock.
    if (last && sink().heading) sink().heading(*last);
  }
  void stopHeading() override {
    std::lock_guard lock(shared_->mutex);
    // Ends delivery only; positions go on and lastHeading keeps being updated.
    shared_->headingWanted = false;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<LocationSource> makeGeoClueSource() {
  // Only a probe: the reference is released at once, and the source opens its own connection on
  // the worker at start.
  GDBusConnection* bus = sharedBusConnection(chosenBus());
  if (!bus) return nullptr;
  const bool there = busOffersName(bus, kGeoClue);
  g_object_unref(bus);
  // No source when the bus cannot be reached or nothing there owns GeoClue's name.
  if (!there) return nullptr;
  return std::make_unique<GeoClueSource>();
}

}  // namespace platform::device
