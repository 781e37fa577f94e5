// Compass headings from iio-sensor-proxy over D-Bus: the compass is claimed
// while headings are wanted, and each change of its CompassHeading property
// becomes a heading. Positions come from the source the compass joins. As
// with GeoClue, every D-Bus call and signal runs on the GLib worker thread,
// and the state lives in a shared block that late replies find marked dead.

#include <gio/gio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/log.h"
#include "platform/device/dbus_names.h"
#include "platform/device/iio_sensors.h"
#include "platform/device/glib_worker.h"
#include "platform/device/location_manager.h"
#include "platform/device/location_sources.h"
#include "platform/device/positions_with_heading.h"

namespace platform::device {
namespace {

constexpr const char* kSensorProxy = "net.hadess.SensorProxy";
constexpr const char* kCompassPath = "/net/hadess/SensorProxy/Compass";
constexpr const char* kCompassInterface = "net.hadess.SensorProxy.Compass";
constexpr int kCompassCallTimeoutMs = 10000;

GBusType sensorBus() {
  const char* bus = std::getenv("COURIER_SENSOR_BUS");
  return bus && std::strcmp(bus, "session") == 0 ? G_BUS_TYPE_SESSION : G_BUS_TYPE_SYSTEM;
}

struct CompassState {
  std::mutex mutex;
  bool alive = true;
  std::function<void(const Heading&)> deliver;  // copied at start
  // Worker thread only:
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  bool claimed = false;
};

void passHeadingOn(const std::shared_ptr<CompassState>& state, double degrees) {
  if (!std::isfinite(degrees) || degrees < 0 || degrees >= 360) return;  // the sensor has no reading yet
  std::function<void(const Heading&)> deliver;
  {
    std::lock_guard lock(state->mutex);
    if (!state->alive) return;
    deliver = state->deliver;
  }
  Heading heading;
  heading.magneticHeading = degrees;
  // True north needs the position: the location manager works it out.
  heading.trueHeading = -1;
  heading.headingAccuracy = kCompassHeadingAccuracy;
  heading.timestamp = base::now();
  if (deliver) deliver(heading);
}

void readHeadingNow(const std::shared_ptr<CompassState>& state) {
  GVariant* reply = g_dbus_connection_call_sync(
      state->bus, kSensorProxy, kCompassPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kCompassInterface, "CompassHeading"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCompassCallTimeoutMs, nullptr, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) passHeadingOn(state, g_variant_get_double(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void onCompassChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      gpointer data) {
  auto state = *static_cast<std::shared_ptr<CompassState>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  double degrees = 0;
  if (g_variant_lookup(changed, "CompassHeading", "d", &degrees)) passHeadingOn(state, degrees);
  g_variant_unref(changed);
}

// Worker thread.
void claimOnWorker(const std::shared_ptr<CompassState>& state) {
  if (state->claimed) return;
  if (!state->bus) state->bus = sharedBusConnection(sensorBus());
  if (!state->bus) return;
  state->subscription = g_dbus_connection_signal_subscribe(
      state->bus, kSensorProxy, "org.freedesktop.DBus.Properties", "PropertiesChanged", kCompassPath,
      kCompassInterface, G_DBUS_SIGNAL_FLAGS_NONE, onCompassChanged, new std::shared_ptr<CompassState>(state),
      [](gpointer data) { delete static_cast<std::shared_ptr<CompassState>*>(data); });
  GVariant* reply = g_dbus_connection_call_sync(state->bus, kSensorProxy, kCompassPath, kCompassInterface,
                                                "ClaimCompass", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kCompassCallTimeoutMs, nullptr, nullptr);
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(state->bus, state->subscription);
    state->subscription = 0;
    return;
  }
  g_variant_unref(reply);
  state->claimed = true;
  readHeadingNow(state);
}

// Worker thread.
void releaseOnWorker(const std::shared_ptr<CompassState>& state, bool last) {
  if (state->claimed) {
    GVariant* reply = g_dbus_connection_call_sync(state->bus, kSensorProxy, kCompassPath, kCompassInterface,
                                                  "ReleaseCompass", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kCompassCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    state->claimed = false;
  }
  if (state->subscription) g_dbus_connection_signal_unsubscribe(state->bus, state->subscription);
  state->subscription = 0;
  if (last && state->bus) {
    g_object_unref(state->bus);
    state->bus = nullptr;
  }
}

// Positions from the source it joins, headings from the sensor proxy.
class CompassHeadingSource final : public PositionsWithHeading {
 public:
  explicit CompassHeadingSource(std::unique_ptr<LocationSource> positions)
      : PositionsWithHeading(std::move(positions)), state_(std::make_shared<CompassState>()) {}
  ~CompassHeadingSource() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->alive = false;
    }
    auto state = state_;
    runOnGlibWorker([state] { releaseOnWorker(state, true); });
  }

  void startHeading() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->deliver = sink().heading;
    }
    auto state = state_;
    runOnGlibWorker([state] { claimOnWorker(state); });
  }
  void stopHeading() override {
    auto state = state_;
    runOnGlibWorker([state] { releaseOnWorker(state, false); });
  }

 private:
  std::shared_ptr<CompassState> state_;
};

// Whether a sensor proxy on the bus says it has a compass.
bool compassPresent() {
  GDBusConnection* bus = sharedBusConnection(sensorBus());
  if (!bus) return false;
  bool present = false;
  GError* error = nullptr;
  if (busOffersName(bus, kSensorProxy)) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kSensorProxy, kCompassPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kCompassInterface, "HasCompass"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kCompassCallTimeoutMs, nullptr, &error);
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    } else {
      // Debian's sensor proxy lets only GeoClue's user at its compass.
      base::log("Location: the sensor proxy's compass cannot be read: %s", error->message);
      g_clear_error(&error);
    }
  }
  g_object_unref(bus);
  return present;
}

}  // namespace

std::unique_ptr<LocationSource> withCompassHeading(std::unique_ptr<LocationSource> positions) {
  if (positions && positions->providesHeading()) return positions;
  // The magnetometer itself first: the sensor proxy's policy may keep its
  // compass from us, sysfs does not.
  if (auto iio = withIioCompass(positions, iioDevicesRoot())) return iio;
  if (!compassPresent()) return positions;
  return std::make_unique<CompassHeadingSource>(std::move(positions));
}

}  // namespace platform::device
