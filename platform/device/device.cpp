/*
 * Answers the device's facts for the app: model, host name, system version, locale, languages and
 * time zone come from sysfs, the environment, ICU and user defaults on each call, while a vendor
 * identifier, screen facts, orientation and battery monitoring are kept in the Device under
 * mutexes. Orientation changes and battery changes become notifications posted to the default
 * center, the latter only while monitoring is on and driven by the battery monitor's status
 * notification.
 */
#include "platform/device/device.h"

#include <unistd.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/base/uuid.h"
#include "platform/device/battery_monitor.h"
#include "platform/device/modem_manager.h"
#include "platform/device/protected_item_store.h"

namespace platform::device {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// "zh_CN.UTF-8@latin" -> "zh-CN"; "" for C and POSIX.
std::string languageTagOf(const std::string& posixLocale) {
  // Encoding and modifier are cut off first: "de_DE.UTF-8" becomes "de_DE", which ICU turns into
  // "de-DE"; "und" (undetermined) and failures give "".
  std::string name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_toLanguageTag(name.c_str(), tag, sizeof tag, true, &status);
  if (U_FAILURE(status) || tag[0] == '\0' || std::string(tag) == "und") return "";
  return tag;
}

}  // namespace

Device& Device::current() {
  // Created on first use and never destroyed.
  static Device* device = new Device();
  return *device;
}

std::string Device::model() const {
  std::ifstream in("/sys/class/dmi/id/product_name");
  std::string product;
  std::getline(in, product);
  product = trimmed(product);
  // A missing file or a blank name gives "PC".
  return product.empty() ? "PC" : product;
}

std::string Device::name() const {
  char host[256] = {};
  // One byte is held back so the zeroed buffer stays terminated even when a long name is cut.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}

std::string Device::systemName() const { return "Linux"; }

std::string Device::systemVersion() const {
  auto setting = base::UserDefaults::standardUserDefaults().stringForKey(kSystemVersionSettingKey);
  return setting && !setting->empty() ? *setting : kDefaultSystemVersion;
}

// strtod reads the leading number only: "15.2.1" gives 15.2, text without one gives 0.
double Device::systemVersionNumber() const { return std::strtod(systemVersion().c_str(), nullptr); }

std::string Device::identifierForVendor() { return identifierForVendor(ProtectedItemStore::shared()); }

std::string Device::identifierForVendor(ProtectedItemStore& store) {
  // The whole lookup runs under the lock, so concurrent first calls all get the same identifier.
  std::lock_guard lock(vendorMutex_);
  if (!vendorIdentifier_.empty()) return vendorIdentifier_;
  auto saved = store.secret(kVendorIdentifierService, kVendorIdentifierAccount);
  if (saved && saved.value() && !saved.value()->empty()) {
    vendorIdentifier_.assign(saved.value()->begin(), saved.value()->end());
    return vendorIdentifier_;
  }
  vendorIdentifier_ = base::makeUuidString();
  // saved fails when the store cannot be read, as opposed to reading it and finding nothing; only
  // in the latter case is the new identifier written.
  if (!saved) {
    // The store may hold one we cannot see now: do not write over it.
    base::log("Device: vendor identifier kept for this run only: %s", saved.error().description().c_str());
  } else if (auto error = store.setSecret(kVendorIdentifierService, kVendorIdentifierAccount,
                                          base::Bytes(vendorIdentifier_.begin(), vendorIdentifier_.end()))) {
    base::log("Device: vendor identifier not saved: %s", error->description().c_str());
  }
  return vendorIdentifier_;
}

std::optional<std::string> Device::carrierName() const { return modemManagerOperatorName(); }

std::string Device::currentLocaleIdentifier() const { return icu::Locale::getDefault().getName(); }

std::vector<std::string> Device::preferredLanguages() const {
  std::vector<std::string> tags;
  auto add = [&](const std::string& posix) {
    const std::string tag = languageTagOf(posix);
    if (tag.empty()) return;
    for (const auto& known : tags) {
      if (known == tag) return;
    }
    tags.push_back(tag);
  };
  // LANGUAGE is a colon-separated priority list, honoured unless the locale
  // is C (as gettext does).
  const char* all = std::getenv("LC_ALL");
  const char* messages = std::getenv("LC_MESSAGES");
  const char* lang = std::getenv("LANG");
  // LC_ALL, then LC_MESSAGES, each when non-empty, then LANG.
  const char* effective = all && *all ? all : messages && *messages ? messages : lang;
  if (const char* language = std::getenv("LANGUAGE"); language && *language && !languageTagOf(effective ? effective : "").empty()) {
    std::string list = language;
    size_t start = 0;
    // Splits on colons; empty pieces from "de::fr" or a trailing colon give "" tags, which add
    // ignores. With LANGUAGE="de_DE:fr" and LANG="en_US.UTF-8" the list is de-DE, fr, en-US.
    while (start <= list.size()) {
      const size_t colon = list.find(':', start);
      add(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (effective) add(effective);
  if (tags.empty()) tags.push_back("en");
  return tags;
}

std::string Device::timeZoneName() const {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string text;
  id.toUTF8String(text);
  // An empty zone ID gives "UTC".
  return text.empty() ? "UTC" : text;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const {
  std::string form;
  if (const char* variable = std::getenv("COURIER_DEVICE_FORM"); variable && *variable) {
    form = variable;
  } else if (auto setting = base::UserDefaults::standardUserDefaults().stringForKey(kDeviceFormSettingKey)) {
    form = *setting;
  }
  // The environment variable beats the setting; only "tablet" gives Pad, anything else or nothing
  // gives Phone.
  return form == "tablet" ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone;
}

ScreenFacts Device::screen() const {
  std::lock_guard lock(mutex_);
  return screen_;
}

void Device::setScreen(const ScreenFacts& screen) {
  std::lock_guard lock(mutex_);
  screen_ = screen;
}

DeviceOrientation Device::orientation() const {
  std::lock_guard lock(mutex_);
  return orientation_;
}

void Device::setOrientation(DeviceOrientation orientation) {
  bool post = false;
  std::function<void(DeviceOrientation)> follower;
  {
    std::lock_guard lock(mutex_);
    // An unchanged orientation calls no follower and posts nothing.
    if (orientation_ == orientation) return;
    orientation_ = orientation;
    post = generatingOrientation_ > 0;
    follower = orientationFollower_;
  }
  // The interface turns first, so that observers of the notification see
  // the screen as it now stands.
  if (follower) follower(orientation);
  if (post) base::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
}

void Device::setOrientationFollower(std::function<void(DeviceOrientation)> follower) {
  std::lock_guard lock(mutex_);
  orientationFollower_ = std::move(follower);
}

void Device::beginGeneratingOrientationNotifications() {
  std::lock_guard lock(mutex_);
  ++generatingOrientation_;
}

void Device::endGeneratingOrientationNotifications() {
  std::lock_guard lock(mutex_);
  // Clamped at zero, so an unmatched end does not leave the count negative and swallow a later
  // begin.
  if (generatingOrientation_ > 0) --generatingOrientation_;
}

bool Device::isGeneratingOrientationNotifications() const {
  std::lock_guard lock(mutex_);
  return generatingOrientation_ > 0;
}

bool Device::isBatteryMonitoringEnabled() const {
  std::lock_guard lock(mutex_);
  return batteryMonitoring_;
}

namespace {

// The phone's level and state from one reading, so that a change stored
// between two reads cannot pair an old level with a new state.
struct BatteryReading {
  float level = -1;
  BatteryState state = BatteryState::Unknown;
};

BatteryReading readBattery() {
  const BatteryStatus status = BatteryMonitor::shared()->status();
  // No battery gives level -1 and state Unknown.
  if (!status.present) return {};
  return {static_cast<float>(status.level), status.state};
}

}  // namespace

float Device::batteryLevel() const {
  if (!isBatteryMonitoringEnabled()) return -1;
  return readBattery().level;
}

BatteryState Device::batteryState() const {
  if (!isBatteryMonitoringEnabled()) return BatteryState::Unknown;
  return readBattery().state;
}

void Device::setBatteryMonitoringEnabled(bool enabled) {
  auto& center = base::NotificationCenter::defaultCenter();
  {
    std::lock_guard lock(mutex_);
    if (batteryMonitoring_ == enabled) return;
    batteryMonitoring_ = enabled;
  }
  if (!enabled) {
    center.removeObserver(this, kBatteryStatusDidChangeNotification, nullptr);
    return;
  }
  // The baseline is taken before the observer is added, so the first notification reports only
  // what changed since enabling.
  const BatteryReading first = readBattery();
  reportedBatteryLevel_ = first.level;
  reportedBatteryState_ = static_cast<int>(first.state);
  center.addObserver(this, kBatteryStatusDidChangeNotification, nullptr, [this](const base::Notification&) {
    if (!isBatteryMonitoringEnabled()) return;
    const BatteryReading reading = readBattery();
    const int state = static_cast<int>(reading.state);
    // Compared exactly: 0.50 to 0.49 with the same state posts only the level notification; when
    // both change, the state one is posted first.
    const bool levelChanged = reading.level != reportedBatteryLevel_;
    const bool stateChanged = state != reportedBatteryState_;
    reportedBatteryLevel_ = reading.level;
    reportedBatteryState_ = state;
    auto& notifications = base::NotificationCenter::defaultCenter();
    if (stateChanged) notifications.post(kDeviceBatteryStateDidChangeNotification);
    if (levelChanged) notifications.post(kDeviceBatteryLevelDidChangeNotification);
  });
}

void Device::resetForTesting() {
  // Monitoring is turned off first, which removes the observer; clearing the cached identifier
  // makes the next identifierForVendor read the store again.
  setBatteryMonitoringEnabled(false);
  {
    std::lock_guard lock(vendorMutex_);
    vendorIdentifier_.clear();
  }
  std::lock_guard lock(mutex_);
  orientation_ = DeviceOrientation::Portrait;
  generatingOrientation_ = 0;
  screen_ = ScreenFacts{};
}

}  // namespace platform::device
