#pragma once

// The engine-wide bandwidth throttle: one per-second budget shared by every
// request, always or only while the Internet is reached over the mobile
// (WWAN) network.
//
// Every body byte read and every upload byte measured is counted into the
// current one-second window; measureBandwidthUsage() (run by each request's
// throttling step, so the window only advances while some request has a
// stream) closes windows, keeps a short history for the average, and, when a
// window was overspent, sets a wake-up time until which throttled streams
// stay detached from their run loop. Times are on platform::threads::Clock,
// so a TestClock steps them.
//
// All state is class-wide under one lock (the throttling lock, taken before
// the connection-pool lock); isBandwidthThrottled() reads a copy published
// under it, without taking it. Every operation: any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/threads/clock.h"

namespace courier::http {

class NKBandwidthThrottle {
 public:
  // The limit of throttleBandwidthForWWAN: roughly what a slow mobile link
  // carries.
  static constexpr std::uint64_t kWWANBandwidthLimit = 14800;
  // Windows kept for the average.
  static constexpr std::size_t kMaxHistoryEntries = 5;

  NKBandwidthThrottle() = delete;

  // 0 means no limit.
  static void setMaxBandwidthPerSecond(std::uint64_t bytes);
  static std::uint64_t maxBandwidthPerSecond();

  // Throttling is in force: on WWAN while WWAN-only throttling is on, or
  // whenever a limit is set without the WWAN-only mode.
  static bool isBandwidthThrottled();

  static void incrementBandwidthUsedInLastSecond(std::uint64_t bytes);
  // Mean bytes per second over the recent windows.
  static std::uint64_t averageBandwidthUsedPerSecond();

  // Closes the window when it has ended and, while throttled, sets the
  // wake-up time for an overspent window.
  static void measureBandwidthUsage();
  // Closes the current window into the history now, whether or not it has
  // ended: the bytes used join the history (a silent window empties it),
  // a new window starts and the average is taken again.
  static void recordBandwidthUsage();

  // How many bytes a throttled upload may read now (0: none until the
  // window ends; the wake-up time is then set to the window's end).
  static std::uint64_t maxUploadReadLength();
  // How many bytes a response read may take when throttled: a quarter of
  // what is left of this second's allowance, never more than `size`, never
  // below 1. `size` itself when not throttled.
  static std::uint64_t throttledReadSize(std::uint64_t size);

  // Until then throttled streams stay detached; nullopt when never set.
  static std::optional<platform::threads::ClockTime> wakeUpTime();

  // One request's throttling step: measure, then (under the throttling lock)
  // detach the request's stream while the wake-up time lies ahead and attach
  // it once it has passed, or attach it when throttling is off. The two
  // actions run with the throttling lock held.
  static void performThrottling(bool streamIsScheduled, const std::function<void()>& scheduleReadStream,
                                const std::function<void()>& unscheduleReadStream);

  // WWAN-only throttling: YES applies kWWANBandwidthLimit while on WWAN; NO
  // removes the limit and stops observing reachability at once.
  static void setShouldThrottleBandwidthForWWAN(bool throttle);
  static void throttleBandwidthForWWANUsingLimit(std::uint64_t limit);
  // Observe "NetworkReachabilityChangedNotification" of the Internet
  // connection's reachability; the notifier runs on the calling thread's run
  // loop.
  static void registerForNetworkReachabilityNotifications();
  static void unsubscribeFromNetworkReachabilityNotifications();
  static bool isNetworkReachableViaWWAN();
  // Sets the throttled flag from the current reachability.
  static void reachabilityChanged(const platform::base::Notification& notification);

  // What the meter holds now (for the queue's and tests' eyes).
  static std::uint64_t bandwidthUsedInCurrentSecond();
  static std::optional<platform::threads::ClockTime> measurementDate();
  static std::vector<std::uint64_t> usageHistory();

  // Back to the state of a process that never throttled: no limit, no
  // window, no history, no reachability observation.
  static void resetToDefaults();
};

}  // namespace courier::http
