#include "platform/threads/clock.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "platform/base/time_source.h"
#include "platform/threads/threads_internal.h"

namespace platform::threads {
namespace {

ClockTime realTime() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class RealClock final : public Clock {
 public:
  ClockTime time() const override { return realTime(); }
};

struct Installed {
  std::mutex mutex;
  std::shared_ptr<Clock> clock;
  // The real clock is the one installed: now() reads it without the lock
  // and the reference count (it is asked several times per request).
  std::atomic<bool> realInstalled{true};
};

Installed& installed() {
  // Leaked on purpose: timers on detached threads may ask for the time while
  // static objects are being destroyed at exit.
  static Installed* state = new Installed{{}, Clock::real()};
  return *state;
}

}  // namespace

std::shared_ptr<Clock> Clock::real() {
  static std::shared_ptr<Clock>* clock = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *clock;
}

std::shared_ptr<Clock> Clock::current() {
  Installed& state = installed();
  std::lock_guard lock(state.mutex);
  return state.clock;
}

bool Clock::currentIsManual() {
  if (installed().realInstalled.load(std::memory_order_acquire)) return false;
  return current()->isManual();
}

ClockTime Clock::now() {
  if (installed().realInstalled.load(std::memory_order_acquire)) return realTime();
  return current()->time();
}

void Clock::install(std::shared_ptr<Clock> clock) {
  if (!clock) clock = real();
  if (clock->isManual()) {
    // Wall time follows the test clock from the wall time of this moment.
    const double wallStart = base::currentTimeSince1970();
    const ClockTime clockStart = clock->time();
    std::weak_ptr<Clock> weak = clock;
    base::setNowProvider([weak, wallStart, clockStart]() {
      auto strong = weak.lock();
      return strong ? wallStart + (strong->time() - clockStart) : wallStart;
    });
  } else {
    base::setNowProvider({});
  }
  {
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    state.realInstalled.store(clock == real(), std::memory_order_release);
    state.clock = std::move(clock);
  }
  detail::wakeAllRunLoops();
  detail::fireDueDelayedJobs();
}

TestClock::TestClock(ClockTime start) : now_(start) {}

ClockTime TestClock::time() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void TestClock::advance(double seconds) {
  if (seconds > 0) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
  }
  detail::wakeAllRunLoops();
  detail::fireDueDelayedJobs();
}

ScopedTestClock::ScopedTestClock(ClockTime start) : clock_(std::make_shared<TestClock>(start)) {
  Clock::install(clock_);
}

ScopedTestClock::~ScopedTestClock() { Clock::install(nullptr); }

}  // namespace platform::threads
