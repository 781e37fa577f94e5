// The support helpers: MD5 and Base64 with their nil-for-empty rules,
// the network type from reachability, the carrier names, and the
// device identifiers.

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/strings.h"
#include "platform/net/reachability.h"
#include "platform/threads/run_loop.h"
#include "search/diru_device_identifier.h"
#include "search/diru_request_header.h"
#include "search/diru_search_base64.h"
#include "search/diru_search_md5.h"

namespace {

using namespace courier::search;
namespace net = platform::net;

TEST(SearchSupport, MD5IsLowerCaseHexAndNilForEmpty) {
  EXPECT_EQ(asStringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(asStringFromMD5(""), std::nullopt);
  // Bytes after a zero byte do not count.
  EXPECT_EQ(asStringFromMD5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(SearchSupport, Base64) {
  EXPECT_EQ(searchbase64EncodedString(""), std::nullopt);
  EXPECT_EQ(searchbase64EncodedString("a"), "YQ==");
  EXPECT_EQ(searchbase64EncodedString("ab"), "YWI=");
  EXPECT_EQ(searchbase64EncodedString(std::string(60, 'x'))->find('\n'), std::string::npos);
  EXPECT_EQ(searchbase64EncodedStringWithWrapWidth("abcdef", 6), "YWJj\r\nZGVm\r\n");
  EXPECT_EQ(searchbase64DecodedString("YW Jj\r\nZG\tVm"), "abcdef");
  EXPECT_EQ(searchbase64DecodedString("===="), std::nullopt);
  EXPECT_EQ(searchbase64DecodedString("/w=="), std::nullopt);  // one byte 0xFF: not UTF-8
  EXPECT_EQ(searchbase64DecodedData("/w=="), DIruBytes{0xFF});
  EXPECT_EQ(searchbase64DecodedData("Y"), std::nullopt);  // a lone sextet gives nothing
}

TEST(SearchSupport, NetTypeForFlags) {
  struct Case {
    net::ReachabilityFlags flags;
    const char* netType;
  };
  const net::ReachabilityFlags r = net::kReachabilityReachable;
  const Case cases[] = {
      {0, "None"},
      {net::kReachabilityIsWWAN, "None"},
      {r, "WIFI"},
      {r | net::kReachabilityIsDirect, "WIFI"},
      {r | net::kReachabilityConnectionRequired, "None"},
      {r | net::kReachabilityConnectionRequired | net::kReachabilityConnectionOnDemand, "WIFI"},
      {r | net::kReachabilityConnectionRequired | net::kReachabilityConnectionOnTraffic |
           net::kReachabilityInterventionRequired,
       "None"},
      {r | net::kReachabilityConnectionRequired | net::kReachabilityIsWWAN, "WWAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(DIruRequestHeader::netTypeForFlags(c.flags), c.netType) << c.flags;
}

// A reachability source whose flags the test sets.
class ScriptedSource : public net::ReachabilitySource {
 public:
  std::atomic<net::ReachabilityFlags> flags{0};
  std::optional<net::ReachabilityFlags> flagsForHostName(std::string_view) override { return flags.load(); }
  std::optional<net::ReachabilityFlags> flagsForAddress(const sockaddr_in& address) override {
    lastAddress = address.sin_addr.s_addr;
    return flags.load();
  }
  std::unique_ptr<net::ReachabilityWatch> watch(platform::threads::RunLoop&, std::string_view,
                                                std::function<void()>) override {
    return nullptr;
  }
  std::atomic<in_addr_t> lastAddress{~0u};
};

class SearchReachability : public ::testing::Test {
 protected:
  void SetUp() override { net::ReachabilitySource::install(source_); }
  void TearDown() override { net::ReachabilitySource::install(nullptr); }
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
};

TEST_F(SearchReachability, NetTypeFollowsTheInternetStatus) {
  struct Case {
    net::ReachabilityFlags flags;
    const char* netType;
  };
  const Case cases[] = {{0, "None"},
                        {net::kReachabilityReachable, "WIFI"},
                        {net::kReachabilityReachable | net::kReachabilityIsWWAN, "WWAN"}};
  for (const auto& c : cases) {
    source_->flags = c.flags;
    EXPECT_EQ(DIruRequestHeader::getNetType(), c.netType);
  }
  EXPECT_EQ(source_->lastAddress, htonl(INADDR_ANY));  // asks about any route, not one host
}

TEST(SearchSupport, CarrierNames) {
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("中国移动"), "CMCC");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("中国联通"), "Unicom");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("中国电信"), "Telecom");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("Vodafone"), "Other");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName(std::nullopt), "Other");
}

TEST(SearchSupport, DeviceIdentifiersDeriveFromTheHardwareAddress) {
  const auto address = macaddress();
  if (!address) {
    EXPECT_EQ(asUniqueGlobalDeviceIdentifier(), std::nullopt);
    return;
  }
  EXPECT_EQ(address->size(), 17u);
  EXPECT_EQ(*address, platform::base::toUpper(*address));
  EXPECT_EQ(asUniqueGlobalDeviceIdentifier(), asStringFromMD5(*address));
  EXPECT_EQ(asUniqueDeviceIdentifier()->size(), 32u);
}

}  // namespace
