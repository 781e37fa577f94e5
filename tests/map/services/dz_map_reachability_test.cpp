/*
 * Tests DZMapReachability against flags set through a scoped reachability override: how flag
 * combinations map to a status and its text, the flag text, the query helpers, and change
 * notification. On a change, the reachable or unreachable block runs off the main thread, and
 * kDZMapReachabilityChangedNotification is posted on the main thread. A started notifier keeps its
 * object alive until it is stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "map/services/dz_map_reachability.h"
#include "platform/base/notification_center.h"
#include "platform/threads/run_loop.h"
#include "tests/http/extras_fake_reachability.h"

namespace courier::map {
namespace {

namespace net = platform::net;
using courier::http::testing::ScopedFakeReachability;

// One-letter names for the flags used in the cases below.
constexpr net::ReachabilityFlags R = net::kReachabilityReachable;
constexpr net::ReachabilityFlags W = net::kReachabilityIsWWAN;
constexpr net::ReachabilityFlags T = net::kReachabilityTransientConnection;
constexpr net::ReachabilityFlags C = net::kReachabilityConnectionRequired;

// Reachable over WWAN counts as not reachable when WWAN is refused. Reachable with a required
// connection counts as WiFi, unless the connection is also transient, which makes it not
// reachable.
TEST(DZMapReachabilityTest, StatusFromFlags) {
  struct Case {
    const char* name;
    net::ReachabilityFlags flags;
    bool reachableOnWWAN;
    DZNetworkStatus status;
    const char* text;
  };
  const Case cases[] = {
      {"nothing", 0, true, DZNotReachable, "No Connection"},
      {"wifi", R | net::kReachabilityIsDirect, true, DZReachableViaWiFi, "WiFi"},
      {"cellular", R | W, true, DZReachableViaWWAN, "Cellular"},
      {"cellular refused", R | W, false, DZNotReachable, "No Connection"},
      {"transient and required", R | T | C, true, DZNotReachable, "No Connection"},
      {"required only", R | C, true, DZReachableViaWiFi, "WiFi"},
  };
  ScopedFakeReachability fake;
  for (const auto& c : cases) {
    fake->set("0.0.0.0", c.flags);
    // A new object for each case picks up the flags just set, and it reports them back unchanged.
    auto reachability = DZMapReachability::reachabilityForInternetConnection();
    ASSERT_TRUE(reachability);
    reachability->setReachableOnWWAN(c.reachableOnWWAN);
    EXPECT_EQ(reachability->currentReachabilityStatus(), c.status) << c.name;
    EXPECT_EQ(reachability->currentReachabilityString(), c.text) << c.name;
    EXPECT_EQ(reachability->reachabilityFlags(), c.flags) << c.name;
  }
}

TEST(DZMapReachabilityTest, QueriesAndFlagText) {
  // After W, R and a space come seven more flag letters, and each flag that is clear shows as a
  // dash.
  EXPECT_EQ(DZMapReachability::flagsString(R | W), "WR -------");
  EXPECT_EQ(DZMapReachability::flagsString(0x7003Fu | R), "WR ctiCDld");

  ScopedFakeReachability fake;
  fake->set("0.0.0.0", R | C | net::kReachabilityConnectionOnDemand | net::kReachabilityInterventionRequired);
  auto reachability = DZMapReachability::reachabilityForInternetConnection();
  EXPECT_TRUE(reachability->isConnectionRequired());
  EXPECT_TRUE(reachability->isConnectionOnDemand());
  EXPECT_TRUE(reachability->isInterventionRequired());
  EXPECT_TRUE(reachability->isReachableViaWiFi());
  EXPECT_FALSE(reachability->isReachableViaWWAN());
  EXPECT_EQ(reachability->description().rfind("<DZMapReachability: 0x", 0), 0u);

  // No flags known for the link-local network: not reachable.
  EXPECT_EQ(DZMapReachability::reachabilityForLocalWiFi()->currentReachabilityStatus(), DZNotReachable);
  // An empty host name gives no object at all.
  EXPECT_EQ(DZMapReachability::reachabilityWithHostname(""), nullptr);
}

TEST(DZMapReachabilityTest, ChangesCallTheBlockOnTheNotifierAndPostOnMain) {
  ScopedFakeReachability fake;
  fake->set("0.0.0.0", R);
  auto reachability = DZMapReachability::reachabilityForInternetConnection();
  // With WWAN refused, the later switch to R|W counts as unreachable.
  reachability->setReachableOnWWAN(false);

  std::mutex mutex;
  std::vector<std::string> blocks;
  std::atomic<bool> blockOnMain{false};
  reachability->setReachableBlock([&](DZMapReachability&) {
    std::lock_guard lock(mutex);
    blocks.push_back("reachable");
    if (platform::threads::Thread::isMainThread()) blockOnMain = true;
  });
  reachability->setUnreachableBlock([&](DZMapReachability&) {
    std::lock_guard lock(mutex);
    blocks.push_back("unreachable");
  });
  // The test expects posted and postedOnMain to be touched only on main, so they take no lock,
  // unlike blocks.
  int posted = 0;
  bool postedOnMain = true;
  auto& center = platform::base::NotificationCenter::defaultCenter();
  const auto id = center.addObserver(this, kDZMapReachabilityChangedNotification, reachability.get(),
                                     [&](const platform::base::Notification&) {
                                       ++posted;
                                       postedOnMain = postedOnMain && platform::threads::Thread::isMainThread();
                                     });

  ASSERT_TRUE(reachability->startNotifier());
  fake->set("0.0.0.0", R | W);  // cellular while cellular is not accepted
  // Waits on the main run loop, which is also where the notification is delivered.
  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return posted >= 1; }, 20));
  fake->set("0.0.0.0", R);
  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return posted >= 2; }, 20));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(blocks, (std::vector<std::string>{"unreachable", "reachable"}));
  }
  EXPECT_FALSE(blockOnMain);
  EXPECT_TRUE(postedOnMain);

  reachability->stopNotifier();
  fake->set("0.0.0.0", 0);
  // Runs main briefly with a condition that never holds, so any stray notification has a chance to
  // arrive.
  platform::threads::RunLoop::main().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(posted, 2) << "no notification after stopNotifier";
  center.removeObserver(id);
}

// The last shared_ptr goes out of scope while the notifier runs, yet the object lives on;
// stopNotifier releases that hold, and the weak pointer expires.
TEST(DZMapReachabilityTest, NotifyingKeepsTheObjectAliveUntilStopped) {
  ScopedFakeReachability fake;
  fake->set("0.0.0.0", R);
  std::weak_ptr<DZMapReachability> weak;
  {
    auto reachability = DZMapReachability::reachabilityForInternetConnection();
    weak = reachability;
    ASSERT_TRUE(reachability->startNotifier());
  }
  ASSERT_FALSE(weak.expired());
  weak.lock()->stopNotifier();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace courier::map
