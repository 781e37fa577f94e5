#pragma once

// The machine's battery: its charge and whether it is charging, from UPower
// on the system bus (its display device, the sum of the machine's
// batteries, followed through its change signals), or, without UPower, from
// /sys/class/power_supply/BAT* read again every few seconds. One reading
// feeds both the status bar and Device's battery level and state.
//
// Thread affinity: status() from any thread. The D-Bus calls, signals and
// sysfs reads run on the GLib worker thread; kBatteryStatusDidChangeNotification
// is posted on the main thread (its run loop must run).

#include <memory>
#include <mutex>
#include <string>

namespace platform::device {

// As a phone reports it: Unplugged is running on the battery; Charging is
// plugged in below full.
enum class BatteryState {
  Unknown = 0,
  Unplugged = 1,
  Charging = 2,
  Full = 3,
};

struct BatteryStatus {
  bool present = false;  // false: no battery (a desktop on mains), or not read yet
  double level = -1;     // 0 to 1; -1 unknown
  BatteryState state = BatteryState::Unknown;
  bool operator==(const BatteryStatus&) const = default;
};

// Posted (sender null) on the main thread when a monitor's status changes.
inline constexpr const char* kBatteryStatusDidChangeNotification = "CourierBatteryStatusDidChangeNotification";

// The batteries under a power-supply class folder (BAT*, present ones),
// taken together: their charge weighted by their size, Charging while any
// charges, Full when all are. Any thread (plain file reads).
BatteryStatus readPowerSupplyBatteries(const std::string& root);

class BatteryMonitor {
 public:
  struct Options {
    // The power-supply class folder read without UPower.
    std::string powerSupplyRoot = "/sys/class/power_supply";
    // Where UPower is looked for: the system bus, or the session bus.
    bool upowerOnSessionBus = false;
    // How often sysfs is read again.
    double pollSeconds = 5;
  };
  // /sys/class/power_supply (or COURIER_POWER_SUPPLY_ROOT), UPower on the
  // system bus (the session bus when COURIER_UPOWER_BUS is "session").
  static Options defaultOptions();

  // The process's monitor, made on first use with defaultOptions(). Any
  // thread.
  static std::shared_ptr<BatteryMonitor> shared();
  // Puts `monitor` in its place (tests; null: made again on next use) and
  // posts the change notification on the main thread. Any thread.
  static void replaceShared(std::shared_ptr<BatteryMonitor> monitor);

  // Starts reading at once (on the worker); until the first reading the
  // status is "no battery".
  static std::shared_ptr<BatteryMonitor> create(const Options& options);
  ~BatteryMonitor();
  BatteryMonitor(const BatteryMonitor&) = delete;
  BatteryMonitor& operator=(const BatteryMonitor&) = delete;

  BatteryStatus status() const;

  struct Shared;  // the state the worker keeps

 private:
  BatteryMonitor() = default;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::device
