#pragma once

// Network reachability for the map component over the platform's
// ReachabilityTarget: whether and over which link the network is reachable,
// and change notification through blocks and the notification
// kDZMapReachabilityChangedNotification.
//
// Threads: queries from any thread. While notifying, changes arrive on the
// object's own notifier thread, where the blocks run; the notification is
// always posted on the main queue with the object as sender. The object keeps
// itself alive while notifying (until stopNotifier()).

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/object.h"
#include "platform/net/reachability.h"
#include "platform/threads/thread.h"

namespace courier::map {

inline constexpr const char* kDZMapReachabilityChangedNotification = "kDZMapReachabilityChangedNotification";

enum DZNetworkStatus { DZNotReachable = 0, DZReachableViaWWAN = 1, DZReachableViaWiFi = 2 };

class DZMapReachability : public platform::base::Object, public std::enable_shared_from_this<DZMapReachability> {
 public:
  using Block = std::function<void(DZMapReachability&)>;

  // nullptr when the platform target cannot be made (an empty host name).
  static std::shared_ptr<DZMapReachability> reachabilityWithHostname(std::string_view hostName);
  static std::shared_ptr<DZMapReachability> reachabilityWithAddress(const sockaddr_in& address);
  // 0.0.0.0: any route at all.
  static std::shared_ptr<DZMapReachability> reachabilityForInternetConnection();
  // 169.254.0.0: the link-local network.
  static std::shared_ptr<DZMapReachability> reachabilityForLocalWiFi();
  static std::shared_ptr<DZMapReachability> initWithReachabilityRef(
      std::shared_ptr<platform::net::ReachabilityTarget> target);

  ~DZMapReachability() override;

  // Whether a cellular-only link counts as reachable (YES at creation).
  bool reachableOnWWAN() const;
  void setReachableOnWWAN(bool reachable);
  void setReachableBlock(Block block);
  void setUnreachableBlock(Block block);

  bool isReachableWithFlags(platform::net::ReachabilityFlags flags) const;
  bool isReachable() const;
  bool isReachableViaWWAN() const;
  bool isReachableViaWiFi() const;
  bool connectionRequired() const;
  bool isConnectionRequired() const { return connectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  DZNetworkStatus currentReachabilityStatus() const;
  // The raw flags; 0 when they cannot be read.
  platform::net::ReachabilityFlags reachabilityFlags() const;
  // "Cellular", "WiFi" or "No Connection".
  std::string currentReachabilityString() const;
  // "WR ct-----" style: W R, a space, then c t i C D l d; "-" for a clear flag.
  std::string currentReachabilityFlags() const;
  static std::string flagsString(platform::net::ReachabilityFlags flags);
  // "<DZMapReachability: 0x...>".
  std::string description() const override;

  // Starts watching on the notifier thread; false when watching is impossible
  // (nothing is left running then). Starting twice restarts.
  bool startNotifier();
  void stopNotifier();

  // A change seen by the notifier: the block that fits, then the
  // notification on the main queue.
  void reachabilityChanged(platform::net::ReachabilityFlags flags);

 private:
  DZMapReachability() = default;

  std::shared_ptr<platform::net::ReachabilityTarget> target_;
  mutable std::mutex mutex_;
  bool reachableOnWWAN_ = true;
  Block reachableBlock_;
  Block unreachableBlock_;
  std::unique_ptr<platform::threads::Thread> notifier_;
  std::shared_ptr<DZMapReachability> reachabilityObject_;  // self while notifying
};

}  // namespace courier::map
