/*
 * Wraps a platform reachability target, turning its flag bits into reachable or unreachable and
 * Wi-Fi or cellular on demand. startNotifier schedules the target on a dedicated thread, whose
 * callbacks run the stored blocks and post a change notification on the main queue. Between
 * startNotifier and stopNotifier the object holds a strong reference to itself, so it stays alive
 * while scheduled. mutex_ guards the blocks, the cellular setting and the notifier thread.
 */
#include "map/services/dz_map_reachability.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>

#include "platform/base/notification_center.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"

namespace courier::map {

namespace net = platform::net;

namespace {

sockaddr_in ipv4Address(std::uint32_t hostOrder) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The address is given in host order and converted to network order here, so callers pass plain
  // numbers such as INADDR_ANY.
  address.sin_addr.s_addr = htonl(hostOrder);
  return address;
}

bool has(net::ReachabilityFlags flags, net::ReachabilityFlags bit) { return (flags & bit) != 0; }

}  // namespace

std::shared_ptr<DZMapReachability> DZMapReachability::initWithReachabilityRef(
    std::shared_ptr<net::ReachabilityTarget> target) {
  // A missing target gives nullptr, so objects made by these factories always have a target.
  if (!target) return nullptr;
  auto reachability = std::shared_ptr<DZMapReachability>(new DZMapReachability());
  reachability->target_ = std::move(target);
  return reachability;
}

std::shared_ptr<DZMapReachability> DZMapReachability::reachabilityWithHostname(std::string_view hostName) {
  return initWithReachabilityRef(net::ReachabilityTarget::createWithHostName(hostName));
}

std::shared_ptr<DZMapReachability> DZMapReachability::reachabilityWithAddress(const sockaddr_in& address) {
  return initWithReachabilityRef(net::ReachabilityTarget::createWithAddress(address));
}

std::shared_ptr<DZMapReachability> DZMapReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress(ipv4Address(INADDR_ANY));
}

std::shared_ptr<DZMapReachability> DZMapReachability::reachabilityForLocalWiFi() {
  return reachabilityWithAddress(ipv4Address(0xA9FE0000u));  // 169.254.0.0
}

DZMapReachability::~DZMapReachability() {
  // The callback is cleared first so the target stops calling into the object being destroyed.
  if (target_) target_->setCallback({});
  std::unique_ptr<platform::threads::Thread> notifier;
  {
    std::lock_guard lock(mutex_);
    notifier = std::move(notifier_);
  }
  // The last reference may go on the notifier thread itself; Thread's
  // destructor detaches then.
  notifier.reset();
}

bool DZMapReachability::reachableOnWWAN() const {
  std::lock_guard lock(mutex_);
  return reachableOnWWAN_;
}

void DZMapReachability::setReachableOnWWAN(bool reachable) {
  std::lock_guard lock(mutex_);
  reachableOnWWAN_ = reachable;
}

void DZMapReachability::setReachableBlock(Block block) {
  std::lock_guard lock(mutex_);
  reachableBlock_ = std::move(block);
}

void DZMapReachability::setUnreachableBlock(Block block) {
  std::lock_guard lock(mutex_);
  unreachableBlock_ = std::move(block);
}

// A reachable path that first needs a transient connection counts as unreachable. A cellular path
// counts only when reachableOnWWAN() is set: for example, flags R and W with that setting off give
// false.
bool DZMapReachability::isReachableWithFlags(net::ReachabilityFlags flags) const {
  if (!has(flags, net::kReachabilityReachable)) return false;
  if (has(flags, net::kReachabilityTransientConnection) && has(flags, net::kReachabilityConnectionRequired)) {
    return false;
  }
  if (has(flags, net::kReachabilityIsWWAN)) return reachableOnWWAN();
  return true;
}

// Flags that cannot be read become 0, so every query built on them reports no connection.
net::ReachabilityFlags DZMapReachability::reachabilityFlags() const { return target_->flags().value_or(0); }

bool DZMapReachability::isReachable() const {
  auto flags = target_->flags();
  return flags && isReachableWithFlags(*flags);
}

bool DZMapReachability::isReachableViaWWAN() const {
  const auto flags = reachabilityFlags();
  return has(flags, net::kReachabilityReachable) && has(flags, net::kReachabilityIsWWAN);
}

bool DZMapReachability::isReachableViaWiFi() const {
  const auto flags = reachabilityFlags();
  return has(flags, net::kReachabilityReachable) && !has(flags, net::kReachabilityIsWWAN);
}

bool DZMapReachability::connectionRequired() const {
  return has(reachabilityFlags(), net::kReachabilityConnectionRequired);
}

bool DZMapReachability::isConnectionOnDemand() const {
  const auto flags = reachabilityFlags();
  return has(flags, net::kReachabilityConnectionRequired) &&
         (has(flags, net::kReachabilityConnectionOnTraffic) || has(flags, net::kReachabilityConnectionOnDemand));
}

bool DZMapReachability::isInterventionRequired() const {
  const auto flags = reachabilityFlags();
  return has(flags, net::kReachabilityConnectionRequired) && has(flags, net::kReachabilityInterventionRequired);
}

DZNetworkStatus DZMapReachability::currentReachabilityStatus() const {
  if (!isReachable()) return DZNotReachable;
  return isReachableViaWiFi() ? DZReachableViaWiFi : DZReachableViaWWAN;
}

std::string DZMapReachability::currentReachabilityString() const {
  switch (currentReachabilityStatus()) {
    case DZReachableViaWWAN:
      return "Cellular";
    case DZReachableViaWiFi:
      return "WiFi";
    default:
      return "No Connection";
  }
}

std::string DZMapReachability::flagsString(net::ReachabilityFlags flags) {
  // One character per flag, with '-' when the flag is clear. Reachable and direct alone give "-R
  // ------d".
  auto bit = [flags](net::ReachabilityFlags mask, char letter) { return has(flags, mask) ? letter : '-'; };
  std::string out;
  out += bit(net::kReachabilityIsWWAN, 'W');
  out += bit(net::kReachabilityReachable, 'R');
  out += ' ';
  out += bit(net::kReachabilityConnectionRequired, 'c');
  out += bit(net::kReachabilityTransientConnection, 't');
  out += bit(net::kReachabilityInterventionRequired, 'i');
  out += bit(net::kReachabilityConnectionOnTraffic, 'C');
  out += bit(net::kReachabilityConnectionOnDemand, 'D');
  out += bit(net::kReachabilityIsLocalAddress, 'l');
  out += bit(net::kReachabilityIsDirect, 'd');
  return out;
}

std::string DZMapReachability::currentReachabilityFlags() const { return flagsString(reachabilityFlags()); }

std::string DZMapReachability::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<DZMapReachability: %#" PRIx32 ">",
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this)));
  return text;
}

bool DZMapReachability::startNotifier() {
  // Any earlier notifier is stopped first, so calling this twice leaves a single thread scheduled.
  stopNotifier();
  auto notifier = std::make_unique<platform::threads::Thread>("DZMapReachability");
  std::weak_ptr<DZMapReachability> weak = weak_from_this();
  target_->setCallback([weak](net::ReachabilityFlags flags) {
    if (auto self = weak.lock()) self->reachabilityChanged(flags);
  });
  // If scheduling fails, the callback is cleared and neither the thread nor a self-reference is
  // kept.
  if (!target_->scheduleWithRunLoop(notifier->runLoop())) {
    target_->setCallback({});
    return false;
  }
  std::lock_guard lock(mutex_);
  notifier_ = std::move(notifier);
  // This strong self-reference keeps the object alive while the notifier can call it; stopNotifier
  // releases it.
  reachabilityObject_ = shared_from_this();
  return true;
}

void DZMapReachability::stopNotifier() {
  std::unique_ptr<platform::threads::Thread> notifier;
  std::shared_ptr<DZMapReachability> self;
  {
    std::lock_guard lock(mutex_);
    // The thread and the self-reference are moved out under the lock and released after it. If
    // this was the last reference, destruction therefore runs without mutex_ held.
    notifier = std::move(notifier_);
    self = std::move(reachabilityObject_);
  }
  if (!notifier) return;
  // Unscheduling and clearing the callback before the thread is released stops further callbacks
  // from reaching the object.
  target_->unscheduleFromRunLoop(notifier->runLoop());
  target_->setCallback({});
  notifier.reset();
}

void DZMapReachability::reachabilityChanged(net::ReachabilityFlags flags) {
  // Computed before mutex_ is taken here, because isReachableWithFlags takes mutex_ itself through
  // reachableOnWWAN().
  const bool reachable = isReachableWithFlags(flags);
  Block block;
  {
    std::lock_guard lock(mutex_);
    // The block is copied under the lock and called after the lock is released, so it runs on the
    // notifier thread without mutex_ held.
    block = reachable ? reachableBlock_ : unreachableBlock_;
  }
  if (block) block(*this);
  std::weak_ptr<DZMapReachability> weak = weak_from_this();
  // The notification is queued on the main queue holding only a weak reference. If the object is
  // gone by the time it runs, nothing is posted.
  platform::threads::DispatchQueue::main()->async([weak] {
    if (auto self = weak.lock()) {
      platform::base::NotificationCenter::defaultCenter().post(kDZMapReachabilityChangedNotification, self.get());
    }
  });
}

}  // namespace courier::map
