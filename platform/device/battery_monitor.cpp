// UPower's display device over D-Bus, or sysfs read on a timer, both on the
// GLib worker thread; the state lives in a shared block so that a signal or
// timer that fires after the monitor has gone finds it marked dead.

#include "platform/device/battery_monitor.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/notification_center.h"
#include "platform/device/dbus_names.h"
#include "platform/device/glib_worker.h"
#include "platform/threads/perform.h"

namespace platform::device {

namespace {

// The UPower bus name; its presence on the bus decides whether UPower or sysfs is used.
constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* kDeviceInterface = "org.freedesktop.UPower.Device";
// GetAll blocks the worker thread for at most 10000 ms, that is 10 s.
constexpr int kCallTimeoutMs = 10000;
// The display device counts as a battery only when its Type property equals this value.
constexpr guint32 kUPowerTypeBattery = 2;

// UPower's states: 1 charging, 2 discharging, 3 empty, 4 fully charged,
// 5 pending charge (plugged in, held), 6 pending discharge.
BatteryState stateOfUPower(guint32 state) {
  // For example, state 5 (held while plugged in) reports Charging, and state 3 (empty) reports
  // Unplugged.
  switch (state) {
    case 1:
    case 5:
      return BatteryState::Charging;
    case 2:
    case 3:
    case 6:
      return BatteryState::Unplugged;
    case 4:
      return BatteryState::Full;
    default:
      return BatteryState::Unknown;
  }
}

}  // namespace

// Owned jointly by the monitor and every callback registered on the worker, so it outlives the
// monitor until those callbacks are removed.
struct BatteryMonitor::Shared {
  BatteryMonitor::Options options;
  mutable std::mutex mutex;
  // Set to false by the destructor; store() then drops any reading that arrives afterward.
  bool alive = true;
  BatteryStatus status;  // under the mutex
  // Worker thread only:
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  GSource* poll = nullptr;
  // UPower's properties as last told (a change signal names only some).
  bool upowerPresent = false;
  guint32 upowerType = 0;
  // -1 until UPower reports a Percentage; while it stays out of range, level remains -1.
  double upowerPercentage = -1;
  guint32 upowerState = 0;
};

namespace {

using Shared = BatteryMonitor::Shared;

// Only a real change is stored and announced, so repeated identical readings post nothing. The
// notification is queued after the lock is released.
void store(const std::shared_ptr<Shared>& shared, const BatteryStatus& status) {
  {
    std::lock_guard lock(shared->mutex);
    if (!shared->alive || shared->status == status) return;
    shared->status = status;
  }
  threads::performOnMainThread([] { base::NotificationCenter::defaultCenter().post(kBatteryStatusDidChangeNotification); },
                               false);
}

// Worker thread.
void takeUPowerProperties(const std::shared_ptr<Shared>& shared, GVariant* properties) {
  Shared& s = *shared;
  // IsPresent is read into a gboolean first, because the "b" format writes a gboolean and not a
  // C++ bool.
  gboolean present = s.upowerPresent;
  if (g_variant_lookup(properties, "IsPresent", "b", &present)) s.upowerPresent = present;
  // g_variant_lookup leaves its target untouched when the key is missing. A change signal that
  // names only State therefore keeps the earlier Type and Percentage.
  g_variant_lookup(properties, "Type", "u", &s.upowerType);
  g_variant_lookup(properties, "Percentage", "d", &s.upowerPercentage);
  g_variant_lookup(properties, "State", "u", &s.upowerState);
  BatteryStatus status;
  status.present = s.upowerPresent && s.upowerType == kUPowerTypeBattery;
  if (status.present) {
    // For example, Percentage 73.5 gives level 0.735; a value outside 0 to 100 leaves level at -1.
    if (s.upowerPercentage >= 0 && s.upowerPercentage <= 100) status.level = s.upowerPercentage / 100;
    status.state = stateOfUPower(s.upowerState);
  }
  store(shared, status);
}

void onUPowerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     gpointer data) {
  // Copies the boxed pointer so Shared stays alive for the whole callback.
  auto shared = *static_cast<std::shared_ptr<Shared>*>(data);
  // A signal of any other shape is ignored. Child 1 is the changed-properties dictionary; the list
  // of invalidated names is not read.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  GVariant* changed = g_variant_get_child_value(parameters, 1);
  takeUPowerProperties(shared, changed);
  g_variant_unref(changed);
}

// Worker thread: follows UPower; false when it cannot be read.
bool followUPower(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  // The session bus is used only when the options ask for it; tests can point it at a private
  // UPower.
  s.bus = sharedBusConnection(s.options.upowerOnSessionBus ? G_BUS_TYPE_SESSION : G_BUS_TYPE_SYSTEM);
  if (!s.bus) return false;
  // Without UPower on that bus, start() falls back to polling sysfs.
  if (!busOffersName(s.bus, kUPower)) return false;
  // Subscribed first, so that no change between the read and the
  // subscription is missed.
  s.subscription = g_dbus_connection_signal_subscribe(
      s.bus, kUPower, "org.freedesktop.DBus.Properties", "PropertiesChanged", kDisplayDevice, kDeviceInterface,
      G_DBUS_SIGNAL_FLAGS_NONE, onUPowerChanged, new std::shared_ptr<Shared>(shared),
      [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
  // Reads every property of the display device once; later changes arrive through onUPowerChanged.
  GVariant* reply = g_dbus_connection_call_sync(s.bus, kUPower, kDisplayDevice, "org.freedesktop.DBus.Properties",
                                                "GetAll", g_variant_new("(s)", kDeviceInterface),
                                                G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                nullptr, nullptr);
  // A failed read removes the subscription again, so sysfs polling does not run alongside UPower
  // signals.
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(s.bus, s.subscription);
    s.subscription = 0;
    return false;
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  takeUPowerProperties(shared, properties);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return true;
}

// Returning G_SOURCE_CONTINUE repeats the timer; it ends only when stop() destroys the source.
gboolean pollPowerSupply(gpointer data) {
  auto shared = *static_cast<std::shared_ptr<Shared>*>(data);
  store(shared, readPowerSupplyBatteries(shared->options.powerSupplyRoot));
  return G_SOURCE_CONTINUE;
}

// Worker thread.
void start(const std::shared_ptr<Shared>& shared) {
  // UPower is preferred; sysfs is read only when UPower cannot be followed.
  if (followUPower(shared)) return;
  Shared& s = *shared;
  // Reads once right away, so the status is set without waiting for the first tick of the timer.
  store(shared, readPowerSupplyBatteries(s.options.powerSupplyRoot));
  // A non-positive pollSeconds falls back to 5000 ms; for example, 2.5 gives 2500 ms.
  const double ms = s.options.pollSeconds > 0 ? s.options.pollSeconds * 1000 : 5000;
  s.poll = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(s.poll, pollPowerSupply, new std::shared_ptr<Shared>(shared),
                        [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
  // Attached to the worker thread's default context, so each tick runs on the worker.
  g_source_attach(s.poll, g_main_context_get_thread_default());
}

// Worker thread.
void stop(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  // Unsubscribing and destroying the source run their destroy notifiers, which delete the boxed
  // shared_ptr copies and release their hold on Shared.
  if (s.subscription) g_dbus_connection_signal_unsubscribe(s.bus, s.subscription);
  s.subscription = 0;
  if (s.bus) g_object_unref(s.bus);
  s.bus = nullptr;
  if (s.poll) {
    g_source_destroy(s.poll);
    g_source_unref(s.poll);
    s.poll = nullptr;
  }
}

// Serializes shared() and replaceShared(), so concurrent first callers get one and the same
// monitor.
std::mutex sharedMonitorMutex;
std::shared_ptr<BatteryMonitor>& sharedMonitor() {
  static auto* monitor = new std::shared_ptr<BatteryMonitor>();  // never destroyed: the worker outlives exit
  return *monitor;
}

}  // namespace

BatteryMonitor::Options BatteryMonitor::defaultOptions() {
  Options options;
  // An empty COURIER_POWER_SUPPLY_ROOT is ignored and the sysfs default is kept.
  if (const char* root = std::getenv("COURIER_POWER_SUPPLY_ROOT"); root && *root) options.powerSupplyRoot = root;
  const char* bus = std::getenv("COURIER_UPOWER_BUS");
  // Any value other than exactly "session", or an unset variable, means the system bus.
  options.upowerOnSessionBus = bus && std::strcmp(bus, "session") == 0;
  return options;
}

std::shared_ptr<BatteryMonitor> BatteryMonitor::shared() {
  std::lock_guard lock(sharedMonitorMutex);
  auto& monitor = sharedMonitor();
  // The monitor is made lazily, and made again after replaceShared(nullptr).
  if (!monitor) monitor = create(defaultOptions());
  return monitor;
}

void BatteryMonitor::replaceShared(std::shared_ptr<BatteryMonitor> monitor) {
  {
    std::lock_guard lock(sharedMonitorMutex);
    sharedMonitor() = std::move(monitor);
  }
  // Posted whether or not the new monitor reads differently, so listeners re-read status() from
  // the new one.
  threads::performOnMainThread([] { base::NotificationCenter::defaultCenter().post(kBatteryStatusDidChangeNotification); },
                               false);
}

std::shared_ptr<BatteryMonitor> BatteryMonitor::create(const Options& options) {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<BatteryMonitor> monitor(new BatteryMonitor());
  monitor->shared_ = std::make_shared<Shared>();
  monitor->shared_->options = options;
  auto shared = monitor->shared_;
  // Reading starts asynchronously; status() reports the default "no battery" until the first
  // store().
  runOnGlibWorker([shared] { start(shared); });
  return monitor;
}

BatteryMonitor::~BatteryMonitor() {
  {
    std::lock_guard lock(shared_->mutex);
    // Marked dead before stop is queued, so a reading the worker takes in between is dropped
    // rather than announced.
    shared_->alive = false;
  }
  auto shared = shared_;
  // stop runs later on the worker, with its own reference keeping Shared alive after the monitor
  // is gone.
  runOnGlibWorker([shared] { stop(shared); });
}

BatteryStatus BatteryMonitor::status() const {
  // Returns a copy taken under the mutex, so it is consistent even while the worker is storing.
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

}  // namespace platform::device
