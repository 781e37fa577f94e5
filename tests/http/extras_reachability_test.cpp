// Reachability: flags to status, keys, and the change notification through
// the platform's injectable source.

#include <gtest/gtest.h>

#include "http/reachability.h"
#include "platform/base/notification_center.h"
#include "platform/threads/run_loop.h"
#include "tests/http/extras_fake_reachability.h"

namespace courier::http {
namespace {

namespace net = platform::net;
using platform::threads::RunLoop;

sockaddr_in address(const char* dotted) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &out.sin_addr);
  return out;
}

TEST(ExtrasReachabilityTest, FlagsGiveTheNetworkStatus) {
  testing::ScopedFakeReachability source;
  auto internet = Reachability::reachabilityForInternetConnection();
  auto wifi = Reachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(internet && wifi);
  // Local WiFi needs IsDirect as well as Reachable. WWAN without Reachable, and Transient combined
  // with ConnectionRequired, count as not reachable, though each of the last two alone leaves the
  // internet reachable. ConnectionOnTraffic alone is not reachable.
  struct Case {
    const char* name;
    net::ReachabilityFlags flags;
    NetworkStatus internet;
    NetworkStatus localWiFi;
  } cases[] = {
      {"nothing", 0, NotReachable, NotReachable},
      {"reachable", net::kReachabilityReachable, ReachableViaWiFi, NotReachable},
      {"reachable direct", net::kReachabilityReachable | net::kReachabilityIsDirect, ReachableViaWiFi,
       ReachableViaWiFi},
      {"WWAN", net::kReachabilityReachable | net::kReachabilityIsWWAN, ReachableViaWWAN, NotReachable},
      {"WWAN without reachable", net::kReachabilityIsWWAN, NotReachable, NotReachable},
      {"transient and required",
       net::kReachabilityReachable | net::kReachabilityTransientConnection | net::kReachabilityConnectionRequired,
       NotReachable, NotReachable},
      {"transient", net::kReachabilityReachable | net::kReachabilityTransientConnection, ReachableViaWiFi,
       NotReachable},
      {"connection required", net::kReachabilityReachable | net::kReachabilityConnectionRequired, ReachableViaWiFi,
       NotReachable},
      {"on traffic only", net::kReachabilityReachable | net::kReachabilityConnectionOnTraffic, NotReachable,
       NotReachable},
      {"local address", net::kReachabilityReachable | net::kReachabilityIsLocalAddress, ReachableViaWiFi,
       NotReachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet);
    EXPECT_EQ(wifi->networkStatusForFlags(c.flags), c.localWiFi);
    source->set("0.0.0.0", c.flags);
    EXPECT_EQ(internet->currentReachabilityStatus(), c.internet);
    EXPECT_EQ(internet->isReachableViaWWAN(), c.internet == ReachableViaWWAN);
    EXPECT_EQ(internet->isReachable(), c.internet != NotReachable);
  }
}

TEST(ExtrasReachabilityTest, KeysAndQueries) {
  testing::ScopedFakeReachability source;
  EXPECT_EQ(Reachability::reachabilityWithAddress(address("192.168.1.10"))->key(), "192.168.1.10");
  EXPECT_EQ(Reachability::reachabilityForInternetConnection()->key(), "InternetConnection");
  EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->key(), "LocalWiFiConnection");
  // An empty host name yields no object. Two objects for the same host compare equal, and a
  // different host does not.
  EXPECT_EQ(Reachability::reachabilityWithHostName(""), nullptr);
  auto a = Reachability::reachabilityWithHostName("depot.example");
  auto b = Reachability::reachabilityWithHostName("depot.example");
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_FALSE(a->isEqual(*Reachability::reachabilityWithHostName("other.example")));

  // Unknown flags read as "not reachable" and 0.
  EXPECT_EQ(a->reachabilityFlags(), 0u);
  EXPECT_EQ(a->currentReachabilityStatus(), NotReachable);
  source->set("depot.example", net::kReachabilityReachable | net::kReachabilityConnectionRequired |
                                   net::kReachabilityConnectionOnDemand | net::kReachabilityInterventionRequired);
  EXPECT_TRUE(a->isConnectionRequired());
  EXPECT_TRUE(a->isConnectionOnDemand());
  EXPECT_TRUE(a->isInterventionRequired());
  // Dropping ConnectionRequired makes isConnectionOnDemand false, even with the on-demand flag
  // still set: on demand counts only together with a required connection.
  source->set("depot.example", net::kReachabilityReachable | net::kReachabilityConnectionOnDemand);
  EXPECT_FALSE(a->isConnectionOnDemand());
}

TEST(ExtrasReachabilityTest, PostsTheChangeNotificationUntilStopped) {
  testing::ScopedFakeReachability source;
  source->set("0.0.0.0", net::kReachabilityReachable);
  auto reachability = Reachability::reachabilityForInternetConnection();
  int posts = 0;
  auto& center = platform::base::NotificationCenter::defaultCenter();
  // The observer captures posts and reachability by reference. It checks that the sender is this
  // object and that no user info is attached.
  auto id = center.addObserver(&posts, kReachabilityChangedNotification, nullptr,
                               [&](const platform::base::Notification& notification) {
                                 EXPECT_EQ(notification.sender, reachability.get());
                                 EXPECT_TRUE(notification.userInfo.empty());
                                 ++posts;
                               });
  ASSERT_TRUE(reachability->startNotifier());
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsWWAN);
  // The notification arrives only when the main loop runs, hence runUntilIdle before counting.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(reachability->currentReachabilityStatus(), ReachableViaWWAN);

  // After stopNotifier, a flag change posts nothing and the count stays at 1.
  reachability->stopNotifier();
  source->set("0.0.0.0", 0);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(posts, 1);

  // A released object stops watching.
  ASSERT_TRUE(reachability->startNotifier());
  // Releasing the object unregisters it from the fake, so watcherCount drops to 0 and a later
  // change posts nothing.
  reachability.reset();
  EXPECT_EQ(source->watcherCount(), 0u);
  source->set("0.0.0.0", net::kReachabilityReachable);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(posts, 1);
  // Removes the observer before posts and reachability go out of scope.
  center.removeObserver(id);
}

}  // namespace
}  // namespace courier::http
