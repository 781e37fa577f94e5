// The kernel's power-supply class in sysfs: one folder per supply, with the
// battery's charge as `capacity` (percent) or as energy or charge now and
// when full, and `status` as text.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/device/battery_monitor.h"
#include "platform/device/sysfs_attribute.h"

namespace platform::device {
namespace {

std::optional<double> readNonNegative(const std::string& path) {
  auto value = readSysfsNumber(path);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// "Not charging" is plugged in and held below full (a charge limit): the
// phone's Charging, not Unplugged.
BatteryState stateOf(const std::string& status) {
  if (status == "Charging" || status == "Not charging") return BatteryState::Charging;
  if (status == "Discharging") return BatteryState::Unplugged;
  if (status == "Full") return BatteryState::Full;
  return BatteryState::Unknown;
}

struct OneBattery {
  double fraction;  // 0 to 1
  double size;      // energy or charge when full; 1 when unknown
  BatteryState state;
};

std::optional<OneBattery> readBattery(const std::string& folder) {
  if (auto present = readNonNegative(folder + "/present"); present && *present == 0) return std::nullopt;
  if (auto type = readSysfsAttribute(folder + "/type"); type && *type != "Battery") return std::nullopt;
  OneBattery battery{-1, 1, stateOf(readSysfsAttribute(folder + "/status").value_or(""))};
  for (const char* unit : {"energy", "charge"}) {
    auto now = readNonNegative(folder + "/" + unit + "_now");
    auto full = readNonNegative(folder + "/" + unit + "_full");
    if (now && full && *full > 0) {
      battery.fraction = *now / *full;
      battery.size = *full;
      break;
    }
  }
  if (auto capacity = readNonNegative(folder + "/capacity")) battery.fraction = *capacity / 100;
  if (battery.fraction < 0 && battery.state == BatteryState::Unknown) return std::nullopt;
  battery.fraction = std::min(battery.fraction, 1.0);
  return battery;
}

}  // namespace

BatteryStatus readPowerSupplyBatteries(const std::string& root) {
  const std::vector<std::string> folders = sysfsEntries(root, "BAT");
  BatteryStatus status;
  double charge = 0, size = 0;
  bool anyCharging = false, allFull = true, anyKnown = false;
  for (const auto& folder : folders) {
    auto battery = readBattery(folder);
    if (!battery) continue;
    status.present = true;
    if (battery->fraction >= 0) {
      charge += battery->fraction * battery->size;
      size += battery->size;
    }
    anyCharging = anyCharging || battery->state == BatteryState::Charging;
    allFull = allFull && battery->state == BatteryState::Full;
    anyKnown = anyKnown || battery->state != BatteryState::Unknown;
  }
  if (!status.present) return status;
  if (size > 0) status.level = charge / size;
  status.state = anyCharging ? BatteryState::Charging
                 : allFull   ? BatteryState::Full
                 : anyKnown  ? BatteryState::Unplugged
                             : BatteryState::Unknown;
  return status;
}

}  // namespace platform::device
