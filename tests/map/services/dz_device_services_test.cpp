/*
 * Covers the device-facing map services: the protected item store wrapper, device identifiers, the
 * statistics description and its upload, and navigation hand-off through URL schemes. Every test
 * first points the item store at a private home. Tests that send requests point the shared
 * services at a local recording server, set an API key and wait for the resulting manifest
 * request, so later request counts start from a known point. URL opening goes through handlers
 * registered on the shared URLOpener.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "device_services_fixture.h"
#include "map/services/dz_device_identifiers.h"
#include "map/services/dz_keychain_manager.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_md5.h"
#include "map/services/dz_navigation.h"
#include "map/services/dz_statistics.h"
#include "map_services_fixture.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "platform/base/user_defaults.h"
#include "platform/device/device.h"
#include "platform/device/url_opener.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "tests/http/extras_fake_reachability.h"

namespace courier::map {
namespace {

using platform::base::Value;

// Spins the main run loop until the condition holds or the timeout of 20 passes, for callbacks
// that arrive on the main thread.
bool runMainUntil(const std::function<bool()>& condition) {
  return platform::threads::RunLoop::main().runUntil(condition, 20);
}

class DeviceServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::usePrivateHome(); }
};

// An empty key has no item; any other key gives an item whose service and account are both the
// key. A stored value survives archiving, a later set replaces it, a null Value leaves the old
// one, and remove clears it.
TEST_F(DeviceServicesTest, KeychainKeepsArchivedObjects) {
  EXPECT_EQ(DZKeychainManager::getKeychainItemForKey(""), std::nullopt);
  // An item description comes back even though nothing has been stored under "k".
  auto item = DZKeychainManager::getKeychainItemForKey("k");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->get("svce").stringValue(), "k");
  EXPECT_EQ(item->get("acct").stringValue(), "k");

  DZKeychainManager::setObject(Value::dictionary({{"a", 1}}), "map.test");
  auto object = DZKeychainManager::objectForKey("map.test");
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["a"].integerValue(), 1);
  DZKeychainManager::setObject(Value(std::string("replaced")), "map.test");
  EXPECT_EQ(DZKeychainManager::objectForKey("map.test")->stringValue(), "replaced");
  DZKeychainManager::setObject(Value(), "map.test");  // a null object changes nothing
  EXPECT_EQ(DZKeychainManager::objectForKey("map.test")->stringValue(), "replaced");
  DZKeychainManager::removeObjectForKey("map.test");
  EXPECT_EQ(DZKeychainManager::objectForKey("map.test"), std::nullopt);
  EXPECT_EQ(DZKeychainManager::objectForKey(""), std::nullopt);
}

// Skipped where no interface has a hardware address. Otherwise the address is six uppercase hex
// pairs, the global identifier is its MD5, and the per-app identifier is the MD5 of the address
// followed by the bundle identifier.
TEST_F(DeviceServicesTest, IdentifiersFromTheHardwareAddress) {
  auto mac = DZDeviceIdentifiers::macaddress();
  if (!mac) GTEST_SKIP() << "no network interface with a hardware address here";
  EXPECT_TRUE(std::regex_match(*mac, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << *mac;
  EXPECT_EQ(DZDeviceIdentifiers::diruUniqueGlobalDeviceIdentifier(), DZStringFromMD5(*mac));
  EXPECT_EQ(DZDeviceIdentifiers::diruUniqueDeviceIdentifier(),
            DZStringFromMD5(*mac + platform::base::Bundle::main().identifier()));
}

TEST_F(DeviceServicesTest, StatisticsDescribeTheDeviceAndKeepTheIdentifier) {
  DZStatistics statistics;
  EXPECT_EQ(statistics.clientType(), "ios");
  EXPECT_EQ(statistics.product(), "2dmap");
  EXPECT_EQ(statistics.idfv(), platform::device::Device::current().identifierForVendor())
      << "the emulated system is 7.0 or later";
  EXPECT_EQ(statistics.imei(), statistics.idfv());
  // pkg is apn and apv joined with nothing between them.
  EXPECT_EQ(statistics.pkg(), statistics.apn() + statistics.apv());
  // The vendor identifier is saved in the item store under the vendor prefix plus ".idfv", and a
  // second instance reads it from there.
  auto kept = DZKeychainManager::objectForKey(std::string(kDZVendorIdentifier) + ".idfv");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->stringValue(), statistics.idfv());
  EXPECT_EQ(DZStatistics().idfv(), statistics.idfv()) << "read back, not made again";
  EXPECT_EQ(DZStatistics::netProvider(), "other") << "no carrier on a desktop";

  courier::http::testing::ScopedFakeReachability fake;
  fake->set("0.0.0.0", 0);
  EXPECT_EQ(DZStatistics::netType(), "None");
  fake->set("0.0.0.0", platform::net::kReachabilityReachable | platform::net::kReachabilityIsWWAN);
  EXPECT_EQ(DZStatistics::netType(), "WWAN");
  fake->set("0.0.0.0", platform::net::kReachabilityReachable);
  EXPECT_EQ(DZStatistics::netType(), "WIFI");
  // Only fixed pieces of the header are checked, because the value after ctm= changes from run to
  // run.
  const std::string header = statistics.mapAPIHeaderForProduct("oan");
  EXPECT_EQ(header.rfind("ct=ios&ime=" + statistics.imei() + "&sim=&pkg=", 0), 0u) << header;
  EXPECT_NE(header.find("&nt=WIFI&np=other&re=" + statistics.resolution() + "&ctm="), std::string::npos);
  EXPECT_NE(header.find("&av=2.5.0&sid=&pro=oan&ed=standard&ia=1&key="), std::string::npos);
}

// Both sends must call back off the main thread. Each request must carry the expected headers and
// an AES-encrypted description, which the server decodes into xinfo, with a fresh 32-byte key per
// request.
TEST_F(DeviceServicesTest, StatisticsRequestCarriesTheEncryptedDescriptionOffTheCallersThread) {
  auto& standin = testing::pointServicesAtStandin();
  DZMapServices::sharedServices().setApiKey("stats-key");
  // Waits for the manifest request that setting the key triggers, so it is already counted before
  // the statistics requests.
  standin.waitForRequests("/v3/config/resource", 1);  // the key's manifest request
  DZStatistics& statistics = DZStatistics::sharedStatistics();
  std::atomic<int> sent{0};
  std::atomic<bool> sentOnMain{false};
  auto onSent = [&] {
    if (platform::threads::Thread::isMainThread()) sentOnMain = true;
    ++sent;
  };
  statistics.sendingStatisticsToServerForProduct("2dmap", onSent);
  statistics.sendingStatisticsToServerForProduct("2dmap", onSent);
  // The main loop keeps running while waiting, so a callback posted to main would still arrive and
  // set sentOnMain.
  ASSERT_TRUE(runMainUntil([&] { return sent == 2; }));
  EXPECT_FALSE(sentOnMain) << "the exchange never runs on the caller's thread";

  const auto requests = standin.waitForRequests("/v3/log/init", 2);
  ASSERT_EQ(requests.size(), 2u);
  for (const Value& request : requests) {
    EXPECT_EQ(request["method"].stringValue(), "POST");
    const Value& headers = request["headers"];
    EXPECT_EQ(headers["ec"].stringValue(), "1");
    EXPECT_EQ(headers["ia"].stringValue(), "1");
    EXPECT_EQ(headers["key"].stringValue(), "stats-key");
    EXPECT_EQ(headers["params"].stringValue(), "encode=utf-8&resType=json");
    EXPECT_EQ(headers["User-Agent"].stringValue(), "DIru SDK iOS v2.5.0");
    const Value& xinfo = request["xinfo"];
    ASSERT_TRUE(xinfo["error"].isNull()) << xinfo["error"].stringValue();
    EXPECT_EQ(xinfo["aes_key_length"].integerValue(), 32);
    const std::string text = xinfo["text"].stringValue();
    EXPECT_EQ(text.rfind("ct=ios&ime=" + statistics.imei(), 0), 0u) << text;
    EXPECT_NE(text.find("&pro=2dmap&ed=standard&ia=1&key=stats-key&diu=" + statistics.idfv() + "&diu2="),
              std::string::npos)
        << text;
  }
  EXPECT_NE(requests[0]["xinfo"]["aes_key_hex"].stringValue(), requests[1]["xinfo"]["aes_key_hex"].stringValue())
      << "every request has its own AES key";

  // Without an API key nothing is sent.
  DZMapServices::sharedServices().resetForTesting();
  std::atomic<bool> skipped{false};
  statistics.sendingStatisticsToServerForProduct("2dmap", [&] { skipped = true; });
  EXPECT_TRUE(skipped);
  // Three entries: the manifest and the two init requests. The call made without a key added
  // nothing, yet still called back.
  EXPECT_EQ(standin.journal().size(), 3u);
}

// Opening navigation launches the iosdiru URL built from the config, and getLatestDIruApp opens
// the store page. Each call also sends one statistics request under its own product.
TEST_F(DeviceServicesTest, NavigationHandsOffThroughTheSchemeOrTheStore) {
  auto& standin = testing::pointServicesAtStandin();
  DZMapServices::sharedServices().setApiKey("nav-key");
  standin.waitForRequests("/v3/config/resource", 1);
  auto& opener = platform::device::URLOpener::shared();
  std::mutex mutex;
  std::vector<std::string> opened;
  auto record = [&](const std::string& url) {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return true;
  };

  DZNaviConfig config;
  config.appName = "App";
  config.appScheme = "back";
  config.latitude = 39.9;
  config.longitude = 116.4;
  // With an empty handler, whether the scheme counts as openable depends on the desktop, so
  // failure is only checked when it does not.
  opener.setHandler("iosdiru", {});
  if (!DZNavigation::canOpenDIRUScheme()) {
    EXPECT_FALSE(DZNavigation::openDIruNavigation(config));
  }

  // record accepts every URL, so both schemes open and each URL is captured in order.
  opener.setHandler("iosdiru", record);
  opener.setHandler("itms-apps", record);
  EXPECT_TRUE(DZNavigation::canOpenDIRUScheme());
  EXPECT_TRUE(DZNavigation::openDIruNavigation(config));
  DZNavigation::getLatestDIruApp();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(opened.size(), 2u);
    // Coordinates are written with six decimals; poiname and poiid are empty, and dev and style
    // are 0.
    EXPECT_EQ(opened[0],
              "iosdiru://navi?sourceApplication=App&backScheme=back&poiname=&poiid=&lat=39.900000&lon=116.400000"
              "&dev=0&style=0");
    EXPECT_EQ(opened[1], kDZDefaultNavigationStorePage);
  }
  const auto requests = standin.waitForRequests("/v3/log/init", 2);
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> products;
  for (const auto& r : requests) {
    const std::string text = r["xinfo"]["text"].stringValue();
    const auto at = text.find("&pro=");
    // Takes the value between "&pro=" and the next "&"; the requests can arrive in either order,
    // so the products are sorted.
    products.push_back(text.substr(at + 5, text.find('&', at + 5) - at - 5));
  }
  std::sort(products.begin(), products.end());
  EXPECT_EQ(products, (std::vector<std::string>{"glaa", "oan"}));

  // The default store page is a placeholder; the setting names the real one.
  EXPECT_NE(std::string(kDZDefaultNavigationStorePage).find(".invalid/"), std::string::npos);
  auto& defaults = platform::base::UserDefaults::standardUserDefaults();
  // When the setting is present it replaces the default store page; it is removed straight after
  // so later tests see the default.
  defaults.setString(kDZNavigationStorePageSetting, "itms-apps://store.test/app/navigation");
  DZNavigation::getLatestDIruApp();
  defaults.removeObjectForKey(kDZNavigationStorePageSetting);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2], "itms-apps://store.test/app/navigation");
  }
  EXPECT_EQ(standin.waitForRequests("/v3/log/init", 3).size(), 3u) << "its statistics sent before the next test";
  // Handlers are shared state, so they are cleared for the next test.
  opener.removeAllHandlers();
}

// With no handlers, a failed open sends no statistics request; the test is skipped where the
// desktop itself handles iosdiru.
TEST_F(DeviceServicesTest, NavigationWithoutAHandlerSendsNothing) {
  auto& standin = testing::pointServicesAtStandin();
  auto& opener = platform::device::URLOpener::shared();
  opener.removeAllHandlers();
  if (DZNavigation::canOpenDIRUScheme()) GTEST_SKIP() << "this desktop has a handler for iosdiru:";
  DZNaviConfig config;
  EXPECT_FALSE(DZNavigation::openDIruNavigation(config));
  EXPECT_TRUE(standin.journal().empty());
  opener.removeAllHandlers();
}

}  // namespace
}  // namespace courier::map
