/*
 * Builds timers through the factories and notifies their run loop of changes. A timer reaches its
 * loop through a weak `loop_` that is read under `bindMutex_`, and the loop is called only after
 * that lock is released.
 */
#include "platform/threads/timer.h"

#include <utility>

#include "platform/threads/run_loop.h"

namespace platform::threads {

// A repeating timer with an interval of 0 or less is stored as one-shot.
Timer::Timer(Key, ClockTime fireTime, double interval, bool repeats, Callback callback)
    : interval_(interval), repeats_(repeats && interval > 0), callback_(std::move(callback)), fireTime_(fireTime) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Callback callback) {
  // A negative interval is clamped, so the timer is due now.
  return createWithFireTime(Clock::now() + (interval > 0 ? interval : 0), interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::createWithFireTime(ClockTime fireTime, double interval, bool repeats,
                                                 Callback callback) {
  return std::make_shared<Timer>(Key(), fireTime, interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
  auto timer = create(interval, repeats, std::move(callback));
  RunLoop::current().addTimer(timer, kDefaultRunLoopMode);
  return timer;
}

void Timer::invalidate() {
  // The exchange lets only the first call notify the loop; later calls return at once.
  if (!valid_.exchange(false)) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(bindMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->objectInvalidated();  // the loop drops the timer and its callback
}

bool Timer::isValid() const { return valid_.load(); }

ClockTime Timer::fireTime() const { return fireTime_.load(); }

void Timer::setFireTime(ClockTime fireTime) {
  // The time is stored before the loop is told, so `timerMoved()` sees the new value.
  fireTime_.store(fireTime);
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(bindMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->timerMoved(fireTime);
}

void Timer::fire() {
  if (!isValid()) return;
  // This keeps the timer alive even if the callback invalidates it and the loop drops its
  // reference.
  auto keepAlive = shared_from_this();
  ++firing_;
  if (callback_) callback_(*this);
  --firing_;
  // A one-shot timer that already invalidated itself in its callback makes this call a no-op.
  if (!repeats_) invalidate();
}

}  // namespace platform::threads
