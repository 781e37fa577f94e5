#pragma once

// Whether a network target (a host name, an IPv4 address, the Internet as a
// whole or the local link) can be reached, and how: not at all, over the
// mobile (WWAN) network or over Wi-Fi. Can watch the target on the run loop
// of the thread that starts the notifier and post
// "NetworkReachabilityChangedNotification" (sender: this object, no user
// information) on the default notification centre whenever it changes.
//
// Queries may be called from any thread. startNotifier()/stopNotifier() act
// on the calling thread's run loop; the notification is posted on that
// thread. Always held by shared_ptr (made by the class operations). Not
// copyable.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <netinet/in.h>

#include "platform/base/object.h"
#include "platform/net/reachability.h"

namespace courier::http {

inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

enum NetworkStatus : std::int32_t {
  NotReachable = 0,
  ReachableViaWWAN = 1,
  ReachableViaWiFi = 2,
};

class Reachability : public platform::base::Object, public std::enable_shared_from_this<Reachability> {
 public:
  // The keys of the two well-known targets.
  static constexpr const char* kInternetConnectionKey = "InternetConnection";
  static constexpr const char* kLocalWiFiConnectionKey = "LocalWiFiConnection";

  // nullptr when the platform cannot make the target (an empty host name).
  // Any thread.
  static std::shared_ptr<Reachability> reachabilityWithHostName(std::string_view hostName);
  static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& address);
  // 0.0.0.0: any route at all.
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  // 169.254.0.0: the link-local network.
  static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
  // Takes ownership of a platform target; nullptr for none. Any thread.
  static std::shared_ptr<Reachability> initWithReachabilityRef(
      std::shared_ptr<platform::net::ReachabilityTarget> target);

  // "a.b.c.d" of an address, bytes in network order. Any thread.
  static std::string makeAddressKey(in_addr_t address);

  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;
  ~Reachability() override;  // stops the notifier, releases the target

  // Starts posting the notification on changes, from the calling thread's
  // run loop in the default mode; false when the target cannot be watched.
  bool startNotifier();
  // Stops watching on the calling thread's run loop's default mode.
  void stopNotifier();

  NetworkStatus currentReachabilityStatus() const;
  bool isReachable() const;
  bool isReachableViaWWAN() const;
  bool isReachableViaWiFi() const;
  bool isConnectionRequired() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  // The current flags; 0 when the platform cannot give them.
  platform::net::ReachabilityFlags reachabilityFlags() const;
  NetworkStatus networkStatusForFlags(platform::net::ReachabilityFlags flags) const;

  // Same key.
  bool isEqual(const Reachability& other) const;

  // The target's name. Any thread.
  std::string key() const;
  void setKey(std::string key);

  std::string description() const override;

 private:
  Reachability() = default;

  std::shared_ptr<platform::net::ReachabilityTarget> target_;
  mutable std::mutex keyMutex_;
  std::string key_;
};

}  // namespace courier::http
