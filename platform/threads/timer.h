#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/threads/clock.h"
#include "platform/threads/mode_set.h"

namespace platform::threads {

class RunLoop;

// A one-shot or repeating timer that fires on the run loop it is added to,
// in the modes it is added in, on the installed Clock. The run loop keeps the
// timer (and so its callback and whatever the callback holds) until it is
// invalidated or, for a one-shot timer, has fired. Not copyable.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer& timer)>;

  // A timer that first fires `interval` seconds from now; not yet scheduled.
  // A repeating timer with an interval of 0 or less is treated as one-shot.
  // Any thread.
  static std::shared_ptr<Timer> create(double interval, bool repeats, Callback callback);

  // The same, first firing at `fireTime` on the Clock. Any thread.
  static std::shared_ptr<Timer> createWithFireTime(ClockTime fireTime, double interval,
                                                   bool repeats, Callback callback);

  // Creates a timer and adds it to the current thread's run loop in the
  // default mode. Calling thread = the loop's thread.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);

  // Lets the factories make a timer with make_shared (one allocation with
  // its control block: a request makes one per attempt) while nobody else
  // can construct one.
  class Key {
    friend class Timer;
    explicit Key() = default;
  };
  Timer(Key, ClockTime fireTime, double interval, bool repeats, Callback callback);

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Stops the timer for good and removes it from its run loop. From the
  // loop's thread (including inside its own callback) the callback never runs
  // again after this returns; from another thread a callback already running
  // finishes. The loop releases the callback on its own thread. Any thread.
  void invalidate();

  // Not invalidated (a one-shot timer becomes invalid when it fires). Any thread.
  bool isValid() const;

  // When it fires next. Any thread.
  ClockTime fireTime() const;
  // Moves the next firing; wakes the loop. Any thread.
  void setFireTime(ClockTime fireTime);

  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }

  // Calls the callback now on the calling thread; a one-shot timer is then
  // invalidated, a repeating one keeps its schedule. Thread of the loop.
  void fire();

 private:
  friend class RunLoop;
  friend struct RunLoopCore;

  const double interval_;
  const bool repeats_;
  Callback callback_;
  std::atomic<bool> valid_{true};
  std::atomic<double> fireTime_;
  mutable std::mutex bindMutex_;  // guards loop_
  std::weak_ptr<RunLoop> loop_;
  // Owning loop's thread only: callbacks of this timer running now.
  int firing_ = 0;
  // Guarded by the owning loop's lock.
  ModeSet modes_;
};

}  // namespace platform::threads
