// The support helpers: MD5 and Base64 with their nil-for-empty rules,
// reachability statuses and notifications, the carrier names, and the
// device identifiers.

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/net/reachability.h"
#include "platform/threads/run_loop.h"
#include "search/diru_device_identifier.h"
#include "search/diru_reachability.h"
#include "search/diru_request_header.h"
#include "search/diru_search_base64.h"
#include "search/diru_search_md5.h"

namespace {

using namespace courier::search;
namespace net = platform::net;

// An empty input yields no digest at all rather than the digest of zero bytes.
TEST(SearchSupport, MD5IsLowerCaseHexAndNilForEmpty) {
  EXPECT_EQ(asStringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(asStringFromMD5(""), std::nullopt);
  // Bytes after a zero byte do not count.
  EXPECT_EQ(asStringFromMD5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(SearchSupport, Base64) {
  EXPECT_EQ(searchbase64EncodedString(""), std::nullopt);
  // One input byte fills two sextets, and the group is padded to four characters with two '='.
  EXPECT_EQ(searchbase64EncodedString("a"), "YQ==");
  EXPECT_EQ(searchbase64EncodedString("ab"), "YWI=");
  // Sixty bytes encode to 80 characters, and the plain encoder still puts no line break in them.
  EXPECT_EQ(searchbase64EncodedString(std::string(60, 'x'))->find('\n'), std::string::npos);
  // A width of 6 gives four-character lines, and every line, the last included, ends in CR LF.
  EXPECT_EQ(searchbase64EncodedStringWithWrapWidth("abcdef", 6), "YWJj\r\nZGVm\r\n");
  // Spaces, tabs and CR LF inside the input are skipped while decoding.
  EXPECT_EQ(searchbase64DecodedString("YW Jj\r\nZG\tVm"), "abcdef");
  EXPECT_EQ(searchbase64DecodedString("===="), std::nullopt);
  // The string form rejects bytes that are not valid UTF-8, while the data form below returns the
  // same byte.
  EXPECT_EQ(searchbase64DecodedString("/w=="), std::nullopt);  // one byte 0xFF: not UTF-8
  EXPECT_EQ(searchbase64DecodedData("/w=="), DIruBytes{0xFF});
  // A single sextet carries only six bits, fewer than one whole byte.
  EXPECT_EQ(searchbase64DecodedData("Y"), std::nullopt);  // a lone sextet gives nothing
}

// Per row: Reachable is needed for any status. A required connection counts only when it can start
// on demand and needs no intervention, or when the link is WWAN. Local Wi-Fi is reached only with
// IsDirect.
TEST(SearchSupport, NetworkStatusForFlags) {
  struct Case {
    net::ReachabilityFlags flags;
    DIruNetworkStatus status;
    DIruNetworkStatus localWiFi;
  };
  const net::ReachabilityFlags r = net::kReachabilityReachable;
  const Case cases[] = {
      {0, DIruNotReachable, DIruNotReachable},
      {net::kReachabilityIsWWAN, DIruNotReachable, DIruNotReachable},
      {r, DIruReachableViaWiFi, DIruNotReachable},
      {r | net::kReachabilityIsDirect, DIruReachableViaWiFi, DIruReachableViaWiFi},
      {r | net::kReachabilityConnectionRequired, DIruNotReachable, DIruNotReachable},
      {r | net::kReachabilityConnectionRequired | net::kReachabilityConnectionOnDemand, DIruReachableViaWiFi,
       DIruNotReachable},
      {r | net::kReachabilityConnectionRequired | net::kReachabilityConnectionOnTraffic |
           net::kReachabilityInterventionRequired,
       DIruNotReachable, DIruNotReachable},
      {r | net::kReachabilityConnectionRequired | net::kReachabilityIsWWAN, DIruReachableViaWWAN, DIruNotReachable},
  };
  for (const auto& c : cases) {
    // Streaming the flags names the failing row.
    EXPECT_EQ(DIruReachability::networkStatusForFlags(c.flags), c.status) << c.flags;
    EXPECT_EQ(DIruReachability::localWiFiStatusForFlags(c.flags), c.localWiFi) << c.flags;
  }
}

// A reachability source whose flags the test sets and whose watches it can
// fire.
class ScriptedSource : public net::ReachabilitySource {
 public:
  // Atomic, so the test can write the flags while whichever thread queries the source reads them.
  std::atomic<net::ReachabilityFlags> flags{0};
  std::optional<net::ReachabilityFlags> flagsForHostName(std::string_view) override { return flags.load(); }
  std::optional<net::ReachabilityFlags> flagsForAddress(const sockaddr_in&) override { return flags.load(); }
  // Keeps only the latest loop and callback and returns an empty watch; fire() must follow a call
  // to watch().
  std::unique_ptr<net::ReachabilityWatch> watch(platform::threads::RunLoop& loop, std::string_view,
                                                std::function<void()> changed) override {
    loop_ = &loop;
    changed_ = std::move(changed);
    return std::make_unique<net::ReachabilityWatch>();
  }
  // Queues the callback on the watch's loop instead of calling it, so it runs on that loop's
  // thread.
  void fire() { loop_->perform(changed_); }

 private:
  platform::threads::RunLoop* loop_ = nullptr;
  std::function<void()> changed_;
};

class SearchReachability : public ::testing::Test {
 protected:
  void SetUp() override { net::ReachabilitySource::install(source_); }
  // Uninstalled so later tests do not query this fixture's source.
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
  // Reachable with ConnectionRequired still reports the requirement.
  source_->flags = net::kReachabilityReachable | net::kReachabilityConnectionRequired;
  EXPECT_TRUE(DIruReachability::reachabilityForInternetConnection()->connectionRequired());
}

TEST_F(SearchReachability, PostsItsNotificationOnTheNotifierThread) {
  auto reachability = DIruReachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(reachability);
  // Reachable plus IsDirect is the one combination the flag table maps to local Wi-Fi.
  source_->flags = net::kReachabilityReachable | net::kReachabilityIsDirect;
  EXPECT_EQ(reachability->currentReachabilityStatus(), DIruReachableViaWiFi);

  // Atomic because the observer may run on the notifier thread.
  std::atomic<int> heard{0};
  // Only its address matters: it keys the observer for removal below.
  int owner = 0;
  platform::base::NotificationCenter::defaultCenter().addObserver(
      &owner, kNetworkDIruReachabilityChangedNotification, reachability.get(),
      [&](const platform::base::Notification&) { heard++; });
  // Must succeed before fire(), which needs the loop the watch recorded.
  ASSERT_TRUE(reachability->startNotifier());
  // Dropping the flags to zero makes the fired change real.
  source_->flags = 0;
  source_->fire();
  // Pumps this thread's loop until exactly one notification arrives.
  EXPECT_TRUE(platform::threads::RunLoop::current().runUntil([&] { return heard == 1; }));
  reachability->stopNotifier();
  // Removed before the captured locals go out of scope.
  platform::base::NotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST(SearchSupport, CarrierNames) {
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("中国移动"), "CMCC");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("中国联通"), "Unicom");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("中国电信"), "Telecom");
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName("Vodafone"), "Other");
  // An absent carrier name falls to "Other", like any unknown name.
  EXPECT_EQ(DIruRequestHeader::netProviderForCarrierName(std::nullopt), "Other");
}

TEST(SearchSupport, DeviceIdentifiersDeriveFromTheHardwareAddress) {
  const auto address = macaddress();
  // Without a hardware address there is no global identifier either.
  if (!address) {
    EXPECT_EQ(asUniqueGlobalDeviceIdentifier(), std::nullopt);
    return;
  }
  // Seventeen characters fits six two-digit pairs joined by five separators.
  EXPECT_EQ(address->size(), 17u);
  EXPECT_EQ(*address, platform::base::toUpper(*address));
  EXPECT_EQ(asUniqueGlobalDeviceIdentifier(), asStringFromMD5(*address));
  // Thirty-two characters, the length of an MD5 hex digest.
  EXPECT_EQ(asUniqueDeviceIdentifier()->size(), 32u);
}

}  // namespace
