#pragma once

#include <limits>
#include <memory>
#include <mutex>

namespace platform::threads {

// A point in time on the monotonic clock, in seconds. Only differences mean
// anything; compare it with Clock::now().
using ClockTime = double;

// "Never": a deadline no clock reaches.
inline constexpr ClockTime kDistantFuture = std::numeric_limits<double>::infinity();

// The time source behind run-loop timers, delayed performs, dispatch-after
// and run-loop deadlines. The real clock is monotonic; a TestClock stands in
// for it in tests. Every operation: any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds on this clock.
  virtual ClockTime time() const = 0;

  // True for a clock that moves only when told to (the test clock). While one
  // is installed, run loops do not sleep by wall time: they wait until woken
  // (by a source, a perform, or the clock advancing).
  virtual bool isManual() const { return false; }

  // The installed clock's time.
  static ClockTime now();

  // The installed clock (the real one unless a test installed another).
  static std::shared_ptr<Clock> current();
  // current()->isManual(), without the lock while the real clock is installed.
  static bool currentIsManual();

  // Installs a clock; nullptr restores the real clock. Wakes every run loop
  // and the dispatch timer so that deadlines are measured again.
  static void install(std::shared_ptr<Clock> clock);

  // The real monotonic clock.
  static std::shared_ptr<Clock> real();
};

// A clock that stands still until advanced. Installing it also makes
// platform::base::Date::now() follow it: wall time = the wall time at
// installation + (time() - the start time).
//
// How a test steps time (tests run on the process's main thread, which owns
// RunLoop::main()):
//
//   ScopedTestClock clock;                     // installed for this scope
//   Timer::scheduled(1.0, true, tick);         // on the main run loop
//   clock->advance(1.0);                       // wakes every run loop
//   RunLoop::main().runUntilIdle();            // fires what is due, in order
//
// advance() itself fires nothing on the caller's loop: the loop fires due
// timers when it next runs. Loops of other threads wake and fire on their own
// threads; delayed dispatch jobs (DispatchQueue::after) are handed to their
// queues before advance() returns. A repeating timer that missed several
// periods fires once and is rescheduled to its next period after now, so step
// a 1-second timer with advance(1.0) per tick.
// Where a test clock starts unless told otherwise.
inline constexpr ClockTime kTestClockStart = 1000.0;

class TestClock : public Clock {
 public:
  // Starts at `start`. The default is a fixed moment rather than the real
  // clock's reading, so that sums of steps round the same way on every
  // machine and test outcomes at exact animation ends do not depend on
  // uptime. Timers scheduled on the real clock before a test clock is
  // installed are measured against it unchanged.
  explicit TestClock(ClockTime start = kTestClockStart);

  ClockTime time() const override;
  bool isManual() const override { return true; }

  // Moves time forward (negative values are ignored) and wakes every run loop
  // and the dispatch timer. Any thread.
  void advance(double seconds);

 private:
  mutable std::mutex mutex_;
  ClockTime now_;
};

// Installs a TestClock for its lifetime and restores the real clock after.
// Timers still scheduled then are measured against the real clock again:
// invalidate a test's timers before the scope ends. Not copyable. Construct
// and destroy on the same thread.
class ScopedTestClock {
 public:
  explicit ScopedTestClock(ClockTime start = kTestClockStart);
  ~ScopedTestClock();
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;

  TestClock* operator->() const { return clock_.get(); }
  TestClock& operator*() const { return *clock_; }

 private:
  std::shared_ptr<TestClock> clock_;
};

}  // namespace platform::threads
