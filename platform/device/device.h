#pragma once

// What the application may know about the machine it runs on, in the terms
// the components were written for: model and name, the system's name and an
// emulated system version, a vendor identifier, carrier, locale, languages,
// time zone, the main screen's size and scale, and the device orientation.
//
// Thread safety: every operation may be called from any thread. The
// orientation change notification is posted on the thread that changes the
// orientation: whoever turns the device (the windowed display's Ctrl+Left
// and Ctrl+Right on the main thread, tests) calls setOrientation().

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::device {

class ProtectedItemStore;
enum class BatteryState;

// The settings key (UserDefaults) of the emulated system version. Components
// compare the version with thresholds of the phone platform ("7.0 or
// later"); the kernel release means nothing to them, so the version is a
// setting with a default recent enough for every such layout.
inline constexpr const char* kSystemVersionSettingKey = "DeviceSystemVersion";
inline constexpr const char* kDefaultSystemVersion = "9.3";

// The form the application runs in, a phone's or a tablet's: the variable
// COURIER_DEVICE_FORM, else this setting (UserDefaults), "phone" or
// "tablet"; a phone when neither says. The display takes the form's screen
// (screenSizeForDeviceForm() in the ui's display factory).
inline constexpr const char* kDeviceFormSettingKey = "DeviceForm";

enum class UserInterfaceIdiom {
  Unspecified = -1,
  Phone = 0,
  Pad = 1,
};

// Posted by Device::setOrientation() when the orientation changes and
// notifications are being generated (sender null).
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

// Posted on the main thread, while battery monitoring is on, when the
// battery's level or its state changes (sender null).
inline constexpr const char* kDeviceBatteryLevelDidChangeNotification = "UIDeviceBatteryLevelDidChangeNotification";
inline constexpr const char* kDeviceBatteryStateDidChangeNotification = "UIDeviceBatteryStateDidChangeNotification";

// The protected item that keeps the vendor identifier.
inline constexpr const char* kVendorIdentifierService = "courier.device";
inline constexpr const char* kVendorIdentifierAccount = "identifierForVendor";

enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6,
};

struct ScreenFacts {
  double width = 375;   // points, portrait
  double height = 667;  // points, portrait
  double scale = 2;     // pixels per point
};

class Device {
 public:
  // The process-wide device. Never destroyed.
  static Device& current();

  // "PC" unless the firmware names the product (DMI product name).
  std::string model() const;
  // The machine's host name.
  std::string name() const;
  // "Linux".
  std::string systemName() const;
  // The emulated version: the setting kSystemVersionSettingKey, else
  // kDefaultSystemVersion.
  std::string systemVersion() const;
  // The version read as a number the way the components do ("9.3" -> 9.3;
  // unreadable text -> 0).
  double systemVersionNumber() const;

  // A random UUID made the first time it is asked for and kept in the shared
  // protected item store, so it survives reinstalling the application. When
  // the store cannot be read or written (a locked keyring) the identifier
  // lasts for this process only and nothing stored is replaced.
  std::string identifierForVendor();
  // The same over a given store (tests).
  std::string identifierForVendor(ProtectedItemStore& store);

  // The mobile operator of the machine's modem as ModemManager reports it;
  // nullopt without ModemManager or a registered modem. Any thread (one
  // short D-Bus round trip).
  std::optional<std::string> carrierName() const;

  // ICU's default locale ("en_US", "zh_CN").
  std::string currentLocaleIdentifier() const;
  // BCP 47 tags, most preferred first, from LANGUAGE, then LC_ALL,
  // LC_MESSAGES and LANG ("zh_CN.UTF-8" -> "zh-CN"); "en" when none says.
  std::vector<std::string> preferredLanguages() const;
  // The system time zone's identifier ("Asia/Shanghai", "UTC").
  std::string timeZoneName() const;

  // Phone or Pad by the form above. Any thread.
  UserInterfaceIdiom userInterfaceIdiom() const;

  // The main screen, as the display sets it at start-up.
  ScreenFacts screen() const;
  void setScreen(const ScreenFacts& screen);

  // Orientation: Portrait on a desktop until someone turns the device.
  DeviceOrientation orientation() const;
  // Turns the device: stores the orientation; when it changed, tells the
  // follower (below) and, when notifications are being generated, posts
  // kDeviceOrientationDidChangeNotification, both on this thread.
  void setOrientation(DeviceOrientation orientation);
  // The one party that hears every turn whether or not notifications are
  // generated: the user interface, which follows the device where its
  // screens allow. Replaces the previous follower; empty removes it.
  void setOrientationFollower(std::function<void(DeviceOrientation)> follower);
  // Calls nest: notifications are generated while begins outnumber ends.
  void beginGeneratingOrientationNotifications();
  void endGeneratingOrientationNotifications();
  bool isGeneratingOrientationNotifications() const;

  // The battery as a phone reports it, from BatteryMonitor::shared() (the
  // reading the status bar draws). While monitoring is off, and on a machine
  // without a battery, the level is -1 and the state Unknown. Turning
  // monitoring on or off: main thread; reading: any thread.
  void setBatteryMonitoringEnabled(bool enabled);
  bool isBatteryMonitoringEnabled() const;
  float batteryLevel() const;
  BatteryState batteryState() const;

  // Whether work may go on in the background (BackgroundTasks): a desktop
  // process always can.
  bool isMultitaskingSupported() const { return true; }

  // Forgets the identifier read in this process (tests).
  void resetForTesting();

 private:
  Device() = default;

  mutable std::mutex mutex_;
  // Held across the store's round trip, apart from the other facts.
  std::mutex vendorMutex_;
  std::string vendorIdentifier_;
  ScreenFacts screen_;
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
  int generatingOrientation_ = 0;
  std::function<void(DeviceOrientation)> orientationFollower_;
  bool batteryMonitoring_ = false;
  // The battery last reported while monitoring (main thread).
  float reportedBatteryLevel_ = -1;
  int reportedBatteryState_ = 0;
};

}  // namespace platform::device
