/*
 * Wraps a platform reachability target, names it by a key and turns its flags into a
 * NetworkStatus. The factories build the target, wrap it through initWithReachabilityRef and then
 * set the key. The two well-known targets then overwrite the address key with their fixed names.
 * startNotifier installs a callback that holds only a weak pointer, so a change reported after the
 * object is gone posts nothing, and the destructor clears that callback. Status queries read fresh
 * flags from the target each time; the key is the only member guarded by a mutex.
 */
#include "http/reachability.h"

#include <arpa/inet.h>

#include "platform/base/notification_center.h"
#include "platform/threads/run_loop.h"

namespace courier::http {

namespace net = platform::net;

namespace {

// Only family and address are set; port and padding stay zero from the value-initialisation.
sockaddr_in ipv4Address(in_addr_t networkOrder) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = networkOrder;
  return address;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::initWithReachabilityRef(std::shared_ptr<net::ReachabilityTarget> target) {
  if (!target) return nullptr;
  // Plain new, because the constructor is private and make_shared cannot reach it.
  auto reachability = std::shared_ptr<Reachability>(new Reachability());
  reachability->target_ = std::move(target);
  return reachability;
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(std::string_view hostName) {
  auto reachability = initWithReachabilityRef(net::ReachabilityTarget::createWithHostName(hostName));
  if (reachability) reachability->setKey(std::string(hostName));
  return reachability;
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address) {
  auto reachability = initWithReachabilityRef(net::ReachabilityTarget::createWithAddress(address));
  if (reachability) reachability->setKey(makeAddressKey(address.sin_addr.s_addr));
  return reachability;
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  auto reachability = reachabilityWithAddress(ipv4Address(htonl(INADDR_ANY)));
  if (reachability) reachability->setKey(kInternetConnectionKey);
  return reachability;
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  // 169.254.0.0: the link-local network.
  auto reachability = reachabilityWithAddress(ipv4Address(htonl(0xA9FE0000u)));
  if (reachability) reachability->setKey(kLocalWiFiConnectionKey);
  return reachability;
}

std::string Reachability::makeAddressKey(in_addr_t address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

Reachability::~Reachability() {
  // The target stops watching when it goes; it is released on any thread.
  if (target_) target_->setCallback({});
}

bool Reachability::startNotifier() {
  if (!target_) return false;
  std::weak_ptr<Reachability> weak = weak_from_this();
  // A second call replaces the callback. The flags passed in are ignored, and listeners query the
  // sender for the current state.
  target_->setCallback([weak](net::ReachabilityFlags /*flags*/) {
    if (auto self = weak.lock()) {
      platform::base::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, self.get());
    }
  });
  // The result of scheduling is this method's result.
  return target_->scheduleWithRunLoop(platform::threads::RunLoop::current(), platform::threads::kDefaultRunLoopMode);
}

void Reachability::stopNotifier() {
  if (!target_) return;
  target_->unscheduleFromRunLoop(platform::threads::RunLoop::current(), platform::threads::kDefaultRunLoopMode);
}

net::ReachabilityFlags Reachability::reachabilityFlags() const {
  if (!target_) return 0;
  // Flags the platform cannot give read as 0, which every status helper treats as not reachable.
  return target_->flags().value_or(0);
}

NetworkStatus Reachability::networkStatusForFlags(net::ReachabilityFlags flags) const {
  if ((flags & net::kReachabilityReachable) == 0) return NotReachable;
  // The link-local target counts only direct routes as Wi-Fi and is checked before WWAN.
  if (key() == kLocalWiFiConnectionKey) {
    return (flags & net::kReachabilityIsDirect) != 0 ? ReachableViaWiFi : NotReachable;
  }
  if ((flags & net::kReachabilityIsWWAN) != 0) return ReachableViaWWAN;
  // Clears the bits already decided on, so the comparisons below look only at the connection bits.
  flags &= ~(net::kReachabilityReachable | net::kReachabilityIsDirect | net::kReachabilityIsLocalAddress);
  // For example, Reachable | TransientConnection | ConnectionRequired reduces to exactly these two
  // bits and gives NotReachable.
  if (flags == (net::kReachabilityTransientConnection | net::kReachabilityConnectionRequired)) return NotReachable;
  // Plain Reachable reduces to 0 and gives Wi-Fi. Transient without ConnectionRequired also gives
  // Wi-Fi.
  if ((flags & net::kReachabilityTransientConnection) != 0 || flags == 0) return ReachableViaWiFi;
  // A route that needs a connection first still counts as Wi-Fi. Any other leftover bits, such as
  // InterventionRequired alone, fall through to NotReachable.
  if ((flags & net::kReachabilityConnectionRequired) != 0) return ReachableViaWiFi;
  return NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
  if (!target_) return NotReachable;
  auto flags = target_->flags();
  if (!flags) return NotReachable;
  return networkStatusForFlags(*flags);
}

bool Reachability::isReachable() const { return currentReachabilityStatus() != NotReachable; }
bool Reachability::isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
bool Reachability::isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }

bool Reachability::isConnectionRequired() const {
  return (reachabilityFlags() & net::kReachabilityConnectionRequired) != 0;
}

// True only when a connection is needed and it would start on traffic or on demand.
bool Reachability::isConnectionOnDemand() const {
  auto flags = reachabilityFlags();
  return (flags & net::kReachabilityConnectionRequired) != 0 &&
         (flags & (net::kReachabilityConnectionOnTraffic | net::kReachabilityConnectionOnDemand)) != 0;
}

bool Reachability::isInterventionRequired() const {
  auto flags = reachabilityFlags();
  return (flags & net::kReachabilityConnectionRequired) != 0 &&
         (flags & net::kReachabilityInterventionRequired) != 0;
}

// Compares keys only, so two objects made for the same host name are equal.
bool Reachability::isEqual(const Reachability& other) const { return key() == other.key(); }

// Returns a copy under the lock, since setKey may run on another thread.
std::string Reachability::key() const {
  std::lock_guard lock(keyMutex_);
  return key_;
}

void Reachability::setKey(std::string key) {
  std::lock_guard lock(keyMutex_);
  key_ = std::move(key);
}

std::string Reachability::description() const { return "<Reachability: " + key() + ">"; }

}  // namespace courier::http
