#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "map/services/dz_map_manifest.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_md5.h"
#include "map/services/dz_statistics_signing.h"
#include "map/services/dz_user_agent.h"
#include "map_services_fixture.h"
#include "platform/base/bundle.h"
#include "platform/base/time_source.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/run_loop.h"
#include "platform/net/credential_storage.h"
#include "platform/net/protection_space.h"
#include "platform/net/proxy_logins.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

using platform::base::Value;
using testing::pointServicesAtStandin;

using testing::waitFor;

TEST(DZMapServicesTest, AddressesAndKeyAreSettingsWithTheVendorDefaults) {
  auto& defaults = platform::base::UserDefaults::standardUserDefaults();
  const auto previousFile = defaults.file();
  defaults.synchronize();  // what other tests of this binary set must come back
  courier::testing::TempDir folder("map-services-settings");
  // From here on, settings are read from and written to an empty file in a temporary folder, so
  // the built-in defaults show through.
  platform::base::UserDefaults::resetStandardUserDefaults(folder.file("settings.plist"));
  auto& services = DZMapServices::sharedServices();
  // resetForTesting makes the singleton read its settings again; without it the values cached from
  // earlier tests would be compared.
  services.resetForTesting();
  EXPECT_EQ(DZMapServices::configuredApiKey(), "5d321e3c99c05add5137db7a9bf9987e");
  EXPECT_EQ(services.apiKey(), "") << "the key is the application's to hand over";
  EXPECT_EQ(services.userAgent(), "DIru SDK iOS v2.5.0");
  EXPECT_EQ(services.statisticsServer(), kDZDefaultStatisticsServer);
  EXPECT_EQ(services.trafficServerAddress(), kDZDefaultTrafficServer);
  EXPECT_EQ(services.manifestServer(), kDZDefaultManifestServer);

  // Writing the key and traffic server settings, then resetting again, shows that both come from
  // user defaults and override the defaults.
  platform::base::UserDefaults::standardUserDefaults().setString(kDZMapAPIKeySetting, "mine");
  platform::base::UserDefaults::standardUserDefaults().setString(kDZTrafficServerSetting, "http://127.0.0.1:9/t/");
  services.resetForTesting();
  EXPECT_EQ(DZMapServices::configuredApiKey(), "mine");
  EXPECT_EQ(services.trafficServerAddress(), "http://127.0.0.1:9/t/");

  platform::base::UserDefaults::resetStandardUserDefaults(previousFile);
  services.resetForTesting();
}

TEST(DZMapServicesTest, NewKeyAsksTheSignedManifestAndSwitchesTheTrafficServer) {
  auto& standin = pointServicesAtStandin();
  standin.setManifestReply(R"({"status":"1","result":{"realstatus":{"url":"http://127.0.0.1:9/live/"}}})");
  auto& services = DZMapServices::sharedServices();
  // Setting a new key sends a manifest request for the realstatus type, and the traffic address is
  // taken from result.realstatus.url of the reply.
  services.setApiKey("k1");
  ASSERT_TRUE(waitFor([&] { return services.trafficServerAddress() == "http://127.0.0.1:9/live/"; }));

  // Exactly one request has reached the manifest path at this point.
  const auto requests = standin.waitForRequests("/v3/config/resource", 1);
  ASSERT_EQ(requests.size(), 1u);
  const Value& request = requests[0];
  EXPECT_EQ(request["method"].stringValue(), "GET");
  // The query carries the fields in this fixed order and ends with the key just set; the params
  // header is its sorted form.
  const std::string query = "opertype=realstatus&plattype=ios&product=2dmap&version=2.5.0&key=k1";
  EXPECT_EQ(request["query"].stringValue(), query);
  const Value& headers = request["headers"];
  EXPECT_EQ(headers["User-Agent"].stringValue(), "DIru SDK iOS v2.5.0");
  const std::string params = DZStatisticsSigning::sortedStringWithParameters(query);
  EXPECT_EQ(headers["params"].stringValue(), params);
  // The ts header is a millisecond timestamp whose tens digit is 1. The scode header is the MD5 of
  // the bundle identifier, the timestamp in whole seconds (ts without its last three digits) and
  // the sorted params, joined with colons.
  const std::string ts = headers["ts"].stringValue();
  ASSERT_GE(ts.size(), 4u);
  EXPECT_EQ(ts[ts.size() - 2], '1');
  EXPECT_EQ(headers["scode"].stringValue(),
            DZStringFromMD5(platform::base::Bundle::main().identifier() + ":" + ts.substr(0, ts.size() - 3) + ":" +
                            params));

  // The same key again, or none, asks nothing.
  services.setApiKey("k1");
  services.setApiKey("");
  std::atomic<bool> done{false};
  DZMapManifest::performManifestRequestWithType(DZManifestTypeCommon, [&](auto) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(standin.waitForRequests("/v3/config/resource", 2).size(), 2u);
  EXPECT_EQ(services.apiKey(), "k1");
}

TEST(DZMapServicesTest, RepliesWithoutAUsableAddressKeepTheDefault) {
  // Each reply is unusable for a different reason: realstatus is not an object, the url is empty,
  // uses another scheme, holds format specifiers or is relative, the status is not "1", or the
  // body is not JSON.
  const char* replies[] = {
      R"({"status":"1","result":{"realstatus":"http://127.0.0.1:9/string/"}})",
      R"({"status":"1","result":{"realstatus":{"url":""}}})",
      R"({"status":"1","result":{"realstatus":{"url":"ftp://127.0.0.1/x/"}}})",
      R"({"status":"1","result":{"realstatus":{"url":"%@%@%n/"}}})",
      R"({"status":"1","result":{"realstatus":{"url":"/relative/"}}})",
      R"({"status":"0","result":{"realstatus":{"url":"http://127.0.0.1:9/refused/"}}})",
      "not json",
  };
  for (const char* reply : replies) {
    auto& standin = pointServicesAtStandin();
    standin.setManifestReply(reply);
    auto& services = DZMapServices::sharedServices();
    services.setApiKey("key");
    std::atomic<bool> done{false};
    // The completion runs even when the reply is rejected, so the test can wait on it before
    // checking that the default stays.
    services.initTrafficBaseAddress([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); })) << reply;
    EXPECT_EQ(services.trafficServerAddress(), kDZDefaultTrafficServer) << reply;
  }
}

// At start the manifest is asked before the courier typed the proxy's
// login: the proxy refuses it (407). Once the login is known (the engine's
// login sheet puts it in the shared credential store) the manifest is asked
// again, without waiting for a restart, and its traffic address is taken.
TEST(DZMapServicesTest, AManifestRefusedByTheProxyIsAskedAgainOnceItsLoginIsKnown) {
  // The proxy variables of this test only (the desktop's settings are an
  // empty in-memory store in tests).
  courier::testing::ScopedEnvironment environment;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    environment.unset(name);
  }
  std::string error;
  auto proxy = courier::testing::HttpProxyServer::start({"courier", "pa55word"}, &error);
  // Without a local proxy the test is skipped, not failed.
  if (!proxy) GTEST_SKIP() << error;
  const std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxy->port());
  environment.set("http_proxy", proxyAddress);
  auto& standin = pointServicesAtStandin();
  standin.setManifestReply(R"({"status":"1","result":{"realstatus":{"url":"http://127.0.0.1:9/traffic/"}}})");
  auto& services = DZMapServices::sharedServices();
  services.setApiKey("k1");
  std::atomic<bool> answered{false};
  services.initTrafficBaseAddress([&] { answered = true; });
  ASSERT_TRUE(waitFor([&] { return answered.load(); }));
  // The completion fires after the refusal, and the address stays at the default.
  EXPECT_EQ(services.trafficServerAddress(), kDZDefaultTrafficServer) << "the proxy refused the first ask";

  // Storing a session credential for this proxy's protection space is what triggers the second
  // manifest request.
  platform::net::CredentialStorage::shared().setDefaultCredential(
      platform::net::Credential{"courier", "pa55word", platform::net::CredentialPersistence::kForSession},
      platform::net::ProtectionSpace::forProxy("127.0.0.1", proxy->port(), platform::net::kProxyTypeHTTP,
                                               "Tinyproxy"));
  EXPECT_TRUE(waitFor([&] { return services.trafficServerAddress() == "http://127.0.0.1:9/traffic/"; }))
      << "the manifest was asked again through the proxy";
  // A later ask that the proxy lets through ends the retries.
  platform::net::CredentialStorage::shared().removeSessionCredentials();
  platform::net::forgetProxyLogin("127.0.0.1", proxy->port());
  services.resetForTesting();
}

TEST(DZMapManifestTest, TypeStringsAndReplies) {
  // The test expects one bit per type: 1 exception, 2 common, 4 realstatus, 8 offlinemap. Types
  // are joined with ";" in that order; 0 gives no string and 16, an unknown bit, gives an empty
  // one.
  EXPECT_EQ(DZMapManifest::typeStringWithType(0), std::nullopt);
  EXPECT_EQ(DZMapManifest::typeStringWithType(3), "exception;common");
  EXPECT_EQ(DZMapManifest::typeStringWithType(12), "realstatus;offlinemap");
  EXPECT_EQ(DZMapManifest::typeStringWithType(16), "");

  // A reply is accepted only when it is a JSON object whose status is the string "1". Then result
  // is returned; a numeric 1 or a bare string is rejected.
  EXPECT_EQ(DZMapManifest::resultWithResponseData(std::nullopt), std::nullopt);
  EXPECT_EQ(DZMapManifest::resultWithResponseData(""), std::nullopt);
  EXPECT_EQ(DZMapManifest::resultWithResponseData(R"({"status":"0","result":{}})"), std::nullopt);
  EXPECT_EQ(DZMapManifest::resultWithResponseData(R"({"status":1,"result":{}})"), std::nullopt);
  EXPECT_EQ(DZMapManifest::resultWithResponseData(R"("1")"), std::nullopt);
  auto result = DZMapManifest::resultWithResponseData(R"({"status":"1","result":{"common":{"a":"b"}}})");
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["common"]["a"].stringValue(), "b");
}

TEST(DZMapManifestTest, WithoutACompletionNothingIsSent) {
  auto& standin = pointServicesAtStandin();
  standin.setManifestReply(R"({"status":"1","result":{"exception":{}}})");
  DZMapManifest::performManifestRequestWithType(DZManifestTypeException, nullptr);
  std::optional<Value> seen;
  std::atomic<bool> done{false};
  DZMapManifest::performManifestRequestWithType(DZManifestTypeException | DZManifestTypeCommon, [&](auto result) {
    seen = result;
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  ASSERT_TRUE(seen);
  EXPECT_TRUE((*seen)["exception"].isDictionary());
  const auto requests = standin.journal();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0]["query"].stringValue().find("opertype=exception;common"), std::string::npos);
}

TEST(DZMapManifestTest, TheAddressIsNeverAFormat) {
  auto& standin = pointServicesAtStandin();
  auto& services = DZMapServices::sharedServices();
  // The manifest address holds escaped percent signs, which must reach the URL path unchanged and
  // not be expanded.
  services.setManifestServerAddress(standin.url("/v3/config/resource/%25s%25n"));
  auto url = DZMapManifest::manifestURLWithType(DZManifestTypeRealStatus);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/v3/config/resource/%25s%25n");
  // resetForTesting in pointServicesAtStandin left the key empty, so the query ends with "key=".
  EXPECT_EQ(url->query(), "opertype=realstatus&plattype=ios&product=2dmap&version=2.5.0&key=");
}

TEST(DZStatisticsSigningTest, TimestampsSortingAndEscaping) {
  auto previous = platform::base::setNowProvider([] { return 1700000000.123; });
  // At 1700000000.123 seconds the absolute time is 1700000000123 milliseconds. The timestamp
  // string gives 1700000000113, whose tens digit is 1.
  EXPECT_EQ(DZStatisticsSigning::absoluteTime(), "1700000000123");
  EXPECT_EQ(DZStatisticsSigning::createTimestampString(), "1700000000113");
  auto headers = DZStatisticsSigning::headersForKeyVerificationWithParams("b=2&a=1&c=3");
  platform::base::setNowProvider(previous);
  EXPECT_EQ(headers.get("ts").stringValue(), "1700000000113");
  EXPECT_EQ(headers.get("params").stringValue(), "a=1&b=2&c=3");
  // The scode uses the whole seconds 1700000000 and the sorted params "a=1&b=2&c=3".
  EXPECT_EQ(headers.get("scode").stringValue(),
            DZStringFromMD5(platform::base::Bundle::main().identifier() + ":1700000000:a=1&b=2&c=3"));
  EXPECT_EQ(DZStatisticsSigning::sortedStringWithParameters(""), "");
  // An empty string gives no value, and not an empty encoding.
  EXPECT_EQ(DZStatisticsSigning::urlEncodeForKey(""), std::nullopt);
  // Every character but letters and digits is percent-encoded, including "~" and "'".
  EXPECT_EQ(DZStatisticsSigning::urlEncodeForKey("a b/c?d=e&f~g'h"), "a%20b%2Fc%3Fd%3De%26f%7Eg%27h");
  // Non-ASCII text is encoded as its UTF-8 bytes, three of them here.
  EXPECT_EQ(DZStatisticsSigning::urlEncodeForKey("北"), "%E5%8C%97");
}

TEST(DZUserAgentTest, BrandedRequestsCarryTheUserAgent) {
  auto& standin = pointServicesAtStandin();
  platform::net::URLRequest request(*platform::base::Url::parse(standin.url("/v3/log/init")));
  request.setHTTPMethod("POST");
  request.setHTTPBody("x=1");
  platform::net::URLResponse response;
  platform::base::Error error;
  // A POST and a plain fetch both go through the branded helpers; the journal shows each carried
  // the same User-Agent.
  auto body = DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error);
  ASSERT_TRUE(body) << error.description();
  EXPECT_EQ(response.statusCode(), 200);
  EXPECT_TRUE(DZUserAgent::brandedDataWithContentsOfURL(*platform::base::Url::parse(standin.url("/other"))));
  const auto requests = standin.journal();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r["headers"]["User-Agent"].stringValue(), "DIru SDK iOS v2.5.0");
  EXPECT_EQ(requests[0]["method"].stringValue(), "POST");
}

}  // namespace
}  // namespace courier::map
