/*
 * Wraps a platform reachability target in a shared object that can report a network status now or
 * post a change notification later. The factories build the target from a host name or an IPv4
 * address and return nullptr when the platform refuses it. The two named factories fix the
 * address, and the link-local one also switches the status rule. startNotifier installs a callback
 * that holds only a weak reference and schedules the target on the calling thread's run loop;
 * stopNotifier and the destructor undo that.
 */
#include "search/diru_reachability.h"

#include <arpa/inet.h>

#include "platform/base/notification_center.h"
#include "platform/threads/run_loop.h"

namespace courier::search {

namespace net = platform::net;

namespace {

// Builds a zeroed IPv4 socket address from a host-order integer, turning it to network order here
// so callers pass plain numbers.
sockaddr_in ipv4Address(std::uint32_t hostOrder) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrder);
  return address;
}

}  // namespace

std::shared_ptr<DIruReachability> DIruReachability::reachabilityWithHostName(std::string_view hostName) {
  auto target = net::ReachabilityTarget::createWithHostName(hostName);
  if (!target) return nullptr;
  return std::shared_ptr<DIruReachability>(new DIruReachability(std::move(target)));
}

std::shared_ptr<DIruReachability> DIruReachability::reachabilityWithAddress(const sockaddr_in& address) {
  auto target = net::ReachabilityTarget::createWithAddress(address);
  if (!target) return nullptr;
  return std::shared_ptr<DIruReachability>(new DIruReachability(std::move(target)));
}

std::shared_ptr<DIruReachability> DIruReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress(ipv4Address(INADDR_ANY));
}

std::shared_ptr<DIruReachability> DIruReachability::reachabilityForLocalWiFi() {
  auto reachability = reachabilityWithAddress(ipv4Address(0xA9FE0000u));
  // Set only on success, so currentReachabilityStatus applies the direct-only rule of
  // localWiFiStatusForFlags to this object.
  if (reachability) reachability->localWiFiRef_ = true;
  return reachability;
}

DIruReachability::~DIruReachability() {
  // Destroying the target stops its watch on whichever thread this runs.
  if (target_) target_->setCallback({});
}

bool DIruReachability::startNotifier() {
  // The callback keeps only a weak reference, so the target does not keep this object alive; after
  // the last owner lets go, lock() fails and nothing is posted. weak_from_this needs shared_ptr
  // ownership, which the factories guarantee.
  std::weak_ptr<DIruReachability> weak = weak_from_this();
  target_->setCallback([weak](net::ReachabilityFlags) {
    if (auto self = weak.lock()) {
      platform::base::NotificationCenter::defaultCenter().post(kNetworkDIruReachabilityChangedNotification,
                                                               self.get());
    }
  });
  // Returns the scheduling result; the callback stays installed even when scheduling fails.
  return target_->scheduleWithRunLoop(platform::threads::RunLoop::current(), platform::threads::kDefaultRunLoopMode);
}

void DIruReachability::stopNotifier() {
  // Acts on the calling thread's run loop, so it undoes only a startNotifier made on that same
  // thread.
  target_->unscheduleFromRunLoop(platform::threads::RunLoop::current(), platform::threads::kDefaultRunLoopMode);
}

DIruNetworkStatus DIruReachability::localWiFiStatusForFlags(net::ReachabilityFlags flags) {
  const bool reachable = flags & net::kReachabilityReachable;
  const bool direct = flags & net::kReachabilityIsDirect;
  return reachable && direct ? DIruReachableViaWiFi : DIruNotReachable;
}

// Starts from not reachable and upgrades. Reachable with no connection required gives 1, and so
// does a connection made on demand or on traffic without intervention; the cellular flag overrides
// both with 2. Example: reachable, connection required and on traffic, with no intervention, gives
// ReachableViaWiFi; add intervention required and it stays NotReachable.
DIruNetworkStatus DIruReachability::networkStatusForFlags(net::ReachabilityFlags flags) {
  if (!(flags & net::kReachabilityReachable)) return DIruNotReachable;
  DIruNetworkStatus status = DIruNotReachable;
  if (!(flags & net::kReachabilityConnectionRequired)) status = DIruReachableViaWiFi;
  if ((flags & (net::kReachabilityConnectionOnDemand | net::kReachabilityConnectionOnTraffic)) &&
      !(flags & net::kReachabilityInterventionRequired)) {
    status = DIruReachableViaWiFi;
  }
  if (flags & net::kReachabilityIsWWAN) status = DIruReachableViaWWAN;
  return status;
}

DIruNetworkStatus DIruReachability::currentReachabilityStatus() const {
  const auto flags = target_->flags();
  // Flags that cannot be read count as not reachable.
  if (!flags) return DIruNotReachable;
  return localWiFiRef_ ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

bool DIruReachability::connectionRequired() const {
  const auto flags = target_->flags();
  return flags && (*flags & net::kReachabilityConnectionRequired);
}

}  // namespace courier::search
