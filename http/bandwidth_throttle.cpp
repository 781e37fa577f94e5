/*
 * Keeps one process-wide byte budget per one-second window for all requests and decides when their
 * streams must pause. Every caller goes through a single ThrottleState: byte counts are added to
 * the open window, measureLocked() closes finished windows into a short history for the average
 * and, when a throttled window was overspent, sets the wake-up time that performThrottling() uses
 * to detach or reattach a stream. Reachability observation has its own lock and is never held
 * together with the throttling lock. The throttled answer is republished after each change so
 * readers can check it without locking.
 */
#include "http/bandwidth_throttle.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>

#include "http/reachability.h"

namespace courier::http {

using platform::threads::Clock;
using platform::threads::ClockTime;

namespace {

// All throttle state. The recursive lock allows a locked operation, or a stream callback run under
// the lock, to call back into the throttle on the same thread.
struct ThrottleState {
  std::recursive_mutex lock;
  std::uint64_t maxBandwidthPerSecond = 0;
  std::uint64_t bandwidthUsedInLastSecond = 0;
  std::deque<std::uint64_t> usageHistory;
  std::optional<ClockTime> measurementDate;
  std::uint64_t averageBandwidthUsedPerSecond = 0;
  std::optional<ClockTime> wakeUpTime;
  bool isBandwidthThrottled = false;  // on WWAN, from reachability
  bool shouldThrottleBandwidthForWWANOnly = false;
  // throttledLocked() as of the last change of the three fields it reads,
  // for the question every request asks several times without the lock.
  std::atomic<bool> throttled{false};

  // Reachability observation (its own lock: a notification arrives while a
  // caller may hold the throttling lock on another thread).
  std::mutex observationLock;
  std::shared_ptr<Reachability> internetReachability;
  std::optional<platform::base::NotificationCenter::ObserverId> observer;
};

ThrottleState& state() {
  // The object is allocated once and never deleted, so no destructor runs at exit.
  static ThrottleState* instance = new ThrottleState();  // lives for the process
  return *instance;
}

// Runs `action` on the state with the throttling lock held.
template <class Action>
auto withLockedState(Action action) {
  // The action's return value is passed through, so a getter and its locked read are a single
  // expression.
  auto& s = state();
  std::lock_guard lock(s.lock);
  return action(s);
}

bool throttledLocked(const ThrottleState& s) {
  // With WWAN-only mode on, a limit is applied only while reachability reports WWAN. Without that
  // mode, any nonzero limit applies at all times.
  return s.isBandwidthThrottled || (!s.shouldThrottleBandwidthForWWANOnly && s.maxBandwidthPerSecond > 0);
}

// After any change of what throttledLocked() reads. Throttling lock held.
void publishThrottled(ThrottleState& s) { s.throttled.store(throttledLocked(s), std::memory_order_release); }

// Closes the current window into the history. Throttling lock held.
void recordBandwidthUsageLocked(ThrottleState& s) {
  // A window with no bytes wipes the history. The 0 pushed below then leaves an average of 0.
  if (s.bandwidthUsedInLastSecond == 0) {
    s.usageHistory.clear();
  } else if (s.measurementDate) {
    // Windows that passed without a measurement count as gone, as do
    // windows beyond the history's length.
    double interval = *s.measurementDate - Clock::now();
    // Each dropped entry adds one second. If the window ended 2.5 s ago, interval goes -2.5, -1.5,
    // -0.5, 0.5, so up to three old entries are removed.
    while ((interval < 0 || s.usageHistory.size() > NKBandwidthThrottle::kMaxHistoryEntries) &&
           !s.usageHistory.empty()) {
      s.usageHistory.pop_front();
      interval += 1;
    }
  }
  s.usageHistory.push_back(s.bandwidthUsedInLastSecond);
  // The new window lasts one second from now.
  s.measurementDate = Clock::now() + 1.0;
  s.bandwidthUsedInLastSecond = 0;
  std::uint64_t total = std::accumulate(s.usageHistory.begin(), s.usageHistory.end(), std::uint64_t{0});
  // The history holds at least the entry just pushed, so the division never divides by zero. With
  // a history of {1000, 3000} the average is 2000.
  s.averageBandwidthUsedPerSecond = total / s.usageHistory.size();
}

void measureLocked(ThrottleState& s) {
  // Recording first guarantees that measurementDate is set before it is read below.
  if (!s.measurementDate || *s.measurementDate <= Clock::now()) recordBandwidthUsageLocked(s);
  if (throttledLocked(s) && s.maxBandwidthPerSecond > 0) {
    // The subtraction is done in long double so an overspent window comes out negative instead of
    // wrapping around as an unsigned value.
    auto remainder = static_cast<long double>(s.maxBandwidthPerSecond) -
                     static_cast<long double>(s.bandwidthUsedInLastSecond);
    if (remainder < 0) {
      // The pause lasts past the window's end in proportion to the overspend. With a limit of
      // 14800 and 22200 bytes used, remainder is -7400 and the wake-up time is 0.5 s after the
      // window ends.
      s.wakeUpTime = *s.measurementDate +
                     static_cast<double>(-remainder / static_cast<long double>(s.maxBandwidthPerSecond));
    }
  }
}

}  // namespace

void NKBandwidthThrottle::setMaxBandwidthPerSecond(std::uint64_t bytes) {
  withLockedState([&](ThrottleState& s) {
    s.maxBandwidthPerSecond = bytes;
    publishThrottled(s);
  });
}

std::uint64_t NKBandwidthThrottle::maxBandwidthPerSecond() {
  return withLockedState([](ThrottleState& s) { return s.maxBandwidthPerSecond; });
}

bool NKBandwidthThrottle::isBandwidthThrottled() { return state().throttled.load(std::memory_order_acquire); }

void NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
  withLockedState([&](ThrottleState& s) { s.bandwidthUsedInLastSecond += bytes; });
}

std::uint64_t NKBandwidthThrottle::averageBandwidthUsedPerSecond() {
  return withLockedState([](ThrottleState& s) { return s.averageBandwidthUsedPerSecond; });
}

void NKBandwidthThrottle::measureBandwidthUsage() {
  withLockedState([](ThrottleState& s) { measureLocked(s); });
}

void NKBandwidthThrottle::recordBandwidthUsage() {
  withLockedState([](ThrottleState& s) { recordBandwidthUsageLocked(s); });
}

std::uint64_t NKBandwidthThrottle::maxUploadReadLength() {
  auto& s = state();
  std::lock_guard lock(s.lock);
  // Normally a quarter of the limit. With a limit of 14800 and 12000 bytes used, 12000 + 3700
  // exceeds the limit, so only the 2800 bytes left may be read.
  std::uint64_t toRead = s.maxBandwidthPerSecond / 4;
  if (s.maxBandwidthPerSecond > 0 && s.bandwidthUsedInLastSecond + toRead > s.maxBandwidthPerSecond) {
    toRead = s.bandwidthUsedInLastSecond >= s.maxBandwidthPerSecond
                 ? 0
                 : s.maxBandwidthPerSecond - s.bandwidthUsedInLastSecond;
  }
  // With nothing to read, or with no open window, streams sleep until measurementDate. With no
  // limit this returns 0 as well.
  if (toRead == 0 || !s.measurementDate || *s.measurementDate <= Clock::now()) {
    s.wakeUpTime = s.measurementDate;
  }
  return toRead;
}

std::uint64_t NKBandwidthThrottle::throttledReadSize(std::uint64_t size) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  if (!throttledLocked(s) || s.maxBandwidthPerSecond == 0) return size;
  // Once the window is overspent, reads shrink to one byte at a time.
  if (s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond) return 1;
  std::uint64_t quarter = (s.maxBandwidthPerSecond - s.bandwidthUsedInLastSecond) / 4;
  // With a limit of 14800 and 2800 bytes used, the quarter is 3000, so a 16384-byte request gets
  // 3000. An exactly spent window yields 0, which is raised to 1.
  return std::max<std::uint64_t>(std::min(quarter, size), 1);
}

std::optional<ClockTime> NKBandwidthThrottle::wakeUpTime() {
  return withLockedState([](ThrottleState& s) { return s.wakeUpTime; });
}

void NKBandwidthThrottle::performThrottling(bool streamIsScheduled, const std::function<void()>& scheduleReadStream,
                                            const std::function<void()>& unscheduleReadStream) {
  auto& s = state();
  std::lock_guard lock(s.lock);
  measureLocked(s);
  if (throttledLocked(s)) {
    // While throttled but before any wake-up time exists, the stream is left as it is.
    if (!s.wakeUpTime) return;
    if (*s.wakeUpTime > Clock::now()) {
      if (streamIsScheduled) unscheduleReadStream();
    } else if (!streamIsScheduled) {
      scheduleReadStream();
    }
  } else if (!streamIsScheduled) {
    scheduleReadStream();
  }
}

void NKBandwidthThrottle::setShouldThrottleBandwidthForWWAN(bool throttle) {
  if (throttle) {
    throttleBandwidthForWWANUsingLimit(kWWANBandwidthLimit);
    return;
  }
  // Observation stops before the throttling lock is taken, so the two locks are never held
  // together.
  unsubscribeFromNetworkReachabilityNotifications();
  setMaxBandwidthPerSecond(0);
  auto& s = state();
  std::lock_guard lock(s.lock);
  s.shouldThrottleBandwidthForWWANOnly = false;
  s.isBandwidthThrottled = false;
  publishThrottled(s);
}

void NKBandwidthThrottle::throttleBandwidthForWWANUsingLimit(std::uint64_t limit) {
  auto& s = state();
  {
    std::lock_guard lock(s.lock);
    s.shouldThrottleBandwidthForWWANOnly = true;
    s.maxBandwidthPerSecond = limit;
    publishThrottled(s);
  }
  registerForNetworkReachabilityNotifications();
  // The flag is set from the current reachability right away, instead of waiting for the first
  // change notification.
  reachabilityChanged(platform::base::Notification{});
}

void NKBandwidthThrottle::registerForNetworkReachabilityNotifications() {
  auto& s = state();
  std::lock_guard lock(s.observationLock);
  if (!s.internetReachability) s.internetReachability = Reachability::reachabilityForInternetConnection();
  // The reachability object is reused and its notifier restarted on each call. The observer is
  // added only once.
  if (s.internetReachability) s.internetReachability->startNotifier();
  if (!s.observer) {
    s.observer = platform::base::NotificationCenter::defaultCenter().addObserver(
        &s, kReachabilityChangedNotification, nullptr,
        [](const platform::base::Notification& notification) { reachabilityChanged(notification); });
  }
}

void NKBandwidthThrottle::unsubscribeFromNetworkReachabilityNotifications() {
  auto& s = state();
  std::shared_ptr<Reachability> reachability;
  {
    std::lock_guard lock(s.observationLock);
    if (s.observer) platform::base::NotificationCenter::defaultCenter().removeObserver(*s.observer);
    s.observer.reset();
    // The object is moved out under the lock and stopped only after the lock is released.
    reachability = std::move(s.internetReachability);
  }
  if (reachability) reachability->stopNotifier();
}

bool NKBandwidthThrottle::isNetworkReachableViaWWAN() {
  // A fresh reachability object is queried, not the observed one.
  auto reachability = Reachability::reachabilityForInternetConnection();
  return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

void NKBandwidthThrottle::reachabilityChanged(const platform::base::Notification& /*notification*/) {
  // Reachability is queried before the throttling lock is taken.
  bool viaWWAN = isNetworkReachableViaWWAN();
  auto& s = state();
  std::lock_guard lock(s.lock);
  s.isBandwidthThrottled = viaWWAN;
  publishThrottled(s);
}

std::uint64_t NKBandwidthThrottle::bandwidthUsedInCurrentSecond() {
  return withLockedState([](ThrottleState& s) { return s.bandwidthUsedInLastSecond; });
}

std::optional<ClockTime> NKBandwidthThrottle::measurementDate() {
  return withLockedState([](ThrottleState& s) { return s.measurementDate; });
}

std::vector<std::uint64_t> NKBandwidthThrottle::usageHistory() {
  return withLockedState([](ThrottleState& s) -> std::vector<std::uint64_t> {
    return {s.usageHistory.begin(), s.usageHistory.end()};
  });
}

void NKBandwidthThrottle::resetToDefaults() {
  // Observation is stopped outside the throttling lock, the same order
  // setShouldThrottleBandwidthForWWAN(false) uses.
  unsubscribeFromNetworkReachabilityNotifications();
  auto& s = state();
  std::lock_guard lock(s.lock);
  s.maxBandwidthPerSecond = 0;
  s.bandwidthUsedInLastSecond = 0;
  s.usageHistory.clear();
  s.measurementDate.reset();
  s.averageBandwidthUsedPerSecond = 0;
  s.wakeUpTime.reset();
  s.isBandwidthThrottled = false;
  s.shouldThrottleBandwidthForWWANOnly = false;
  publishThrottled(s);
}

}  // namespace courier::http
