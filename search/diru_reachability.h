#pragma once

// Whether and how the network can be reached, for the request header's
// network type: 0 not reachable, 1 through Wi-Fi or locally, 2 through the
// cellular network. Can watch its target on the run loop of the thread that
// starts the notifier and post "kNetworkDIruReachabilityChangedNotification"
// (sender: this object) there on every change.
//
// Status queries: any thread. startNotifier()/stopNotifier() act on the
// calling thread's run loop. Always held by shared_ptr (made by the class
// operations); released on any thread, which stops the notifier. Not
// copyable.

#include <cstdint>
#include <memory>

#include <netinet/in.h>

#include "platform/base/object.h"
#include "platform/net/reachability.h"

namespace courier::search {

inline constexpr const char* kNetworkDIruReachabilityChangedNotification =
    "kNetworkDIruReachabilityChangedNotification";

enum DIruNetworkStatus : std::int64_t {
  DIruNotReachable = 0,
  DIruReachableViaWiFi = 1,
  DIruReachableViaWWAN = 2,
};

class DIruReachability : public platform::base::Object, public std::enable_shared_from_this<DIruReachability> {
 public:
  // nullptr when the platform refuses the target. Any thread.
  static std::shared_ptr<DIruReachability> reachabilityWithHostName(std::string_view hostName);
  static std::shared_ptr<DIruReachability> reachabilityWithAddress(const sockaddr_in& address);
  // 0.0.0.0: any route at all.
  static std::shared_ptr<DIruReachability> reachabilityForInternetConnection();
  // 169.254.0.0, the link-local network; its status only asks "direct".
  static std::shared_ptr<DIruReachability> reachabilityForLocalWiFi();

  DIruReachability(const DIruReachability&) = delete;
  DIruReachability& operator=(const DIruReachability&) = delete;
  ~DIruReachability() override;

  // True only when the change callback is set and the target is watched on
  // the calling thread's run loop (default mode).
  bool startNotifier();
  void stopNotifier();

  DIruNetworkStatus currentReachabilityStatus() const;
  // The flags can be read and say a connection must first be made.
  bool connectionRequired() const;

  static DIruNetworkStatus localWiFiStatusForFlags(platform::net::ReachabilityFlags flags);
  static DIruNetworkStatus networkStatusForFlags(platform::net::ReachabilityFlags flags);

 private:
  explicit DIruReachability(std::shared_ptr<platform::net::ReachabilityTarget> target)
      : target_(std::move(target)) {}

  std::shared_ptr<platform::net::ReachabilityTarget> target_;
  bool localWiFiRef_ = false;
};

}  // namespace courier::search
