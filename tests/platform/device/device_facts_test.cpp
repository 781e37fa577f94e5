// Device facts: the emulated system version, languages from the locale
// environment, the vendor identifier kept in the protected item store, and
// orientation notifications.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "platform/base/app_folders.h"
#include "platform/base/log.h"
#include "platform/base/notification_center.h"
#include "platform/base/user_defaults.h"
#include "platform/device/device.h"
#include "platform/device/protected_item_store.h"
#include "tests/support/network_services_standin.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using courier::testing::TempDir;

TEST(DeviceFacts, SystemVersionIsASettingWithARecentDefault) {
  TempDir dir("courier-device");
  // A new, empty preferences file holds no system-version setting, so the default must be what is
  // reported.
  base::UserDefaults::resetStandardUserDefaults(dir.file("prefs.plist"));
  Device& device = Device::current();
  EXPECT_EQ(device.systemName(), "Linux");
  EXPECT_EQ(device.systemVersion(), kDefaultSystemVersion);
  EXPECT_GE(device.systemVersionNumber(), 7.0);

  // A stored setting replaces the default; the test expects "6.1.3" to read as the number 6.1, so
  // only the first two parts count.
  base::UserDefaults::standardUserDefaults().setObject(kSystemVersionSettingKey, "6.1.3");
  EXPECT_EQ(device.systemVersion(), "6.1.3");
  EXPECT_DOUBLE_EQ(device.systemVersionNumber(), 6.1);

  // The zero-filled buffer and a length one short of its size keep the name terminated even if
  // gethostname truncates it.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(device.name(), host);
  EXPECT_FALSE(device.model().empty());
  EXPECT_FALSE(device.currentLocaleIdentifier().empty());
  EXPECT_FALSE(device.timeZoneName().empty());
}

TEST(DeviceFacts, TheFormIsAPhoneUnlessTheVariableOrTheSettingSaysTablet) {
  TempDir dir("courier-device");
  base::UserDefaults::resetStandardUserDefaults(dir.file("prefs.plist"));
  ::unsetenv("COURIER_DEVICE_FORM");
  Device& device = Device::current();
  // The variable is unset and the new preferences file has no form setting, so the idiom falls to
  // Phone.
  EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone);
  base::UserDefaults::standardUserDefaults().setString(kDeviceFormSettingKey, "tablet");
  EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Pad);
  ::setenv("COURIER_DEVICE_FORM", "phone", 1);
  EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone) << "the variable before the setting";
  ::setenv("COURIER_DEVICE_FORM", "tablet", 1);
  // The variable still says tablet, so Pad must come from the variable alone once the setting is
  // gone.
  base::UserDefaults::standardUserDefaults().removeObjectForKey(kDeviceFormSettingKey);
  EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Pad);
  ::unsetenv("COURIER_DEVICE_FORM");
}

TEST(DeviceFacts, PreferredLanguagesFollowTheLocaleEnvironment) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> languages;
  } cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, {"zh-CN"}},
      {{{"LANGUAGE", "fr:de_AT"}, {"LANG", "en_US.UTF-8"}}, {"fr", "de-AT", "en-US"}},
      {{{"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, {"pt-BR"}},
      {{{"LANGUAGE", "fr"}, {"LANG", "C"}}, {"en"}},  // the C locale ignores LANGUAGE
      {{{"LANGUAGE", "en_GB:en_GB"}, {"LANG", "en_GB.UTF-8"}}, {"en-GB"}},
      {{}, {"en"}},
  };
  // Every locale variable the cases use; each case starts with all four unset so that one case's
  // values cannot leak into the next.
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved;
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) saved[name] = value;
  }
  // The table expects LANGUAGE entries first, then LANG, with the encoding dropped and underscores
  // turned into hyphens; LC_ALL replaces both; a repeated language appears once; the C locale or
  // an empty environment gives "en".
  for (const auto& c : cases) {
    for (const char* name : names) ::unsetenv(name);
    for (const auto& [name, value] : c.environment) ::setenv(name.c_str(), value.c_str(), 1);
    // std::map sorts its keys, so the failure message shows the LANG value when LANG is present:
    // for the second case, "en_US.UTF-8".
    EXPECT_EQ(Device::current().preferredLanguages(), c.languages)
        << (c.environment.empty() ? "(empty)" : c.environment.begin()->second);
  }
  // Puts back exactly the variables that were set before the test and leaves the others unset.
  for (const char* name : names) ::unsetenv(name);
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

TEST(DeviceFacts, VendorIdentifierIsMadeOnceAndKept) {
  TempDir dir("courier-device");
  base::AppFolders::setHomeForTesting(dir.path());
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the file store, in this test's home
  std::vector<std::string> lines;
  // Collects log lines so that the one-time warning can be counted.
  base::setLogSink([&](const std::string& line) { lines.push_back(line); });
  Device& device = Device::current();
  // Drops any identifier cached by an earlier test, so this call must read or create one.
  device.resetForTesting();
  const std::string first = device.identifierForVendor();
  // Detached before the captured vector goes out of scope.
  base::setLogSink(nullptr);
  // The first use of the shared store says, once, that secrets are not encrypted.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("secrets are kept unencrypted on this machine"), std::string::npos);
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(device.identifierForVendor(), first);

  // Reads the store directly to show the identifier was saved under the vendor service and
  // account, as the bytes of its text.
  auto saved = ProtectedItemStore::shared().secret(kVendorIdentifierService, kVendorIdentifierAccount);
  ASSERT_TRUE(saved.ok() && saved.value());
  EXPECT_EQ(std::string(saved.value()->begin(), saved.value()->end()), first);
  device.resetForTesting();  // a new run of the application
  // Nothing is cached after the reset, so the same value can only have come back from the store.
  EXPECT_EQ(device.identifierForVendor(), first);
}

// A store that cannot be read but could be written, as a keyring that has
// just locked one collection.
class UnreadableStore final : public ProtectedItemStore {
 public:
  // Counts writeSecret calls; the test expects it to stay at zero.
  int writes = 0;
  bool isEncrypted() const override { return true; }

 protected:
  // Every read fails as a locked keyring would, so the device cannot tell whether an identifier
  // was saved.
  base::ErrorOr<std::optional<base::Bytes>> readSecret(const std::string&, const std::string&) override {
    return base::Error(ProtectedItemErrorDomain, static_cast<int>(ProtectedItemErrorCode::KeyringRefused), "locked");
  }
  // Writes would succeed, which lets the test show they are never attempted.
  std::optional<base::Error> writeSecret(const std::string&, const std::string&, const base::Bytes&) override {
    ++writes;
    return std::nullopt;
  }
  std::optional<base::Error> deleteSecret(const std::string&, const std::string&) override { return std::nullopt; }
};

TEST(DeviceFacts, UnreadableStoreKeepsItsVendorIdentifier) {
  UnreadableStore store;
  Device& device = Device::current();
  device.resetForTesting();
  const std::string id = device.identifierForVendor(store);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(device.identifierForVendor(store), id);  // the same for the rest of the run
  EXPECT_EQ(store.writes, 0);  // the saved one may still be there: never written over
  // Drops the identifier cached from this store so that later tests do not see it.
  device.resetForTesting();
}

TEST(DeviceOrientation, PortraitUntilRotatedAndNotifiedOnlyWhileGenerating) {
  Device& device = Device::current();
  device.resetForTesting();
  EXPECT_EQ(device.orientation(), DeviceOrientation::Portrait);
  int heard = 0;
  auto& center = base::NotificationCenter::defaultCenter();
  // heard counts each delivery of the orientation notification.
  const auto id = center.addObserver(this, kDeviceOrientationDidChangeNotification, nullptr,
                                     [&](const base::Notification&) { ++heard; });
  device.setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(heard, 0);  // nobody asked for notifications
  // Begins are counted: notifications continue until an equal number of ends, as the steps below
  // check.
  device.beginGeneratingOrientationNotifications();
  device.beginGeneratingOrientationNotifications();
  device.setOrientation(DeviceOrientation::LandscapeRight);
  device.setOrientation(DeviceOrientation::LandscapeRight);  // unchanged: silent
  EXPECT_EQ(heard, 1);
  device.endGeneratingOrientationNotifications();
  device.setOrientation(DeviceOrientation::Portrait);  // one begin still open
  EXPECT_EQ(heard, 2);
  device.endGeneratingOrientationNotifications();
  // With every begin matched, the change is still applied but no longer announced.
  device.setOrientation(DeviceOrientation::FaceUp);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(device.orientation(), DeviceOrientation::FaceUp);
  // Removed before the locals that the callback captures go out of scope.
  center.removeObserver(id);
}

// The carrier is the operator of ModemManager's modem; without ModemManager
// there is none.
TEST(DeviceCarrier, ComesFromModemManager) {
  std::string why;
  courier::testing::NetworkServicesStandIn::Options options;
  options.operatorName = "中国移动";
  auto services = courier::testing::NetworkServicesStandIn::start(options, &why);
  ASSERT_TRUE(services) << why;
  EXPECT_EQ(Device::current().carrierName(), "中国移动");
  services.reset();

  options.modemManager = false;
  services = courier::testing::NetworkServicesStandIn::start(options, &why);
  ASSERT_TRUE(services) << why;
  EXPECT_FALSE(Device::current().carrierName());
}

}  // namespace
}  // namespace platform::device
