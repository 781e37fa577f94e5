#include "platform/threads/timer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/date.h"
#include "platform/threads/clock.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"

namespace platform::threads {
namespace {

class TimerTest : public ::testing::Test {
 protected:
  // Advances the clock in steps and lets the main loop fire what is due.
  void step(double seconds, int times = 1) {
    for (int i = 0; i < times; ++i) {
      clock_->advance(seconds);
      RunLoop::main().runUntilIdle();
    }
  }
  ScopedTestClock clock_{1000.0};
  std::vector<std::string> fired_;
};

TEST_F(TimerTest, FireInOrderOfFireTime) {
  auto late = Timer::scheduled(1.5, false, [&](Timer&) { fired_.push_back("late once"); });
  auto repeating = Timer::scheduled(1.0, true, [&](Timer&) { fired_.push_back("every second"); });
  auto early = Timer::scheduled(0.5, false, [&](Timer&) { fired_.push_back("early once"); });

  step(0.5, 4);
  EXPECT_EQ(fired_, (std::vector<std::string>{"early once", "every second", "late once", "every second"}));
  EXPECT_FALSE(early->isValid());
  EXPECT_FALSE(late->isValid());
  EXPECT_TRUE(repeating->isValid());
  EXPECT_DOUBLE_EQ(repeating->fireTime(), 1003.0);
  repeating->invalidate();
}

TEST_F(TimerTest, OneBigStepFiresEachDueTimerOnceInOrder) {
  Timer::scheduled(1.5, false, [&](Timer&) { fired_.push_back("1.5"); });
  auto repeating = Timer::scheduled(1.0, true, [&](Timer&) { fired_.push_back("1.0 repeating"); });
  Timer::scheduled(0.5, false, [&](Timer&) { fired_.push_back("0.5"); });
  step(3.2);
  // Missed periods of the repeating timer are skipped, not caught up.
  EXPECT_EQ(fired_, (std::vector<std::string>{"0.5", "1.0 repeating", "1.5"}));
  EXPECT_DOUBLE_EQ(repeating->fireTime(), 1004.0);
  repeating->invalidate();
}

// A turn skips the timers while none can be due; a timer moved earlier must
// still fire on time.
TEST_F(TimerTest, TimerMovedEarlierFiresOnTime) {
  auto moved = Timer::scheduled(10.0, false, [&](Timer&) { fired_.push_back("moved"); });
  step(0.5);  // the loop has looked: nothing before 1010
  moved->setFireTime(Clock::now() + 1.0);
  step(1.0);
  EXPECT_EQ(fired_, (std::vector<std::string>{"moved"}));
}

// The resend countdown of the verification-code screens: a 1-second
// repeating timer that counts 60 down and invalidates itself at 0.
TEST_F(TimerTest, CountdownInvalidatesItselfFromItsCallback) {
  int count = 60;
  std::vector<int> shown;
  auto timer = Timer::scheduled(1.0, true, [&](Timer& t) {
    --count;
    shown.push_back(count);
    if (count == 0) t.invalidate();
  });
  step(1.0, 59);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(timer->isValid());
  step(1.0, 5);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(shown.size(), 60u);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, TimerInAnotherModeWaits) {
  auto timer = Timer::create(1.0, false, [&](Timer&) { fired_.push_back("private"); });
  RunLoop::main().addTimer(timer, "PrivateRequestMode");
  step(2.0);
  EXPECT_TRUE(fired_.empty());
  RunLoop::main().runUntilIdle("PrivateRequestMode");
  EXPECT_EQ(fired_.size(), 1u);
}

TEST_F(TimerTest, CancelledDelayedPerformNeverRuns) {
  auto kept = performAfterDelay(2.0, [&] { fired_.push_back("kept"); });
  auto cancelled = performAfterDelay(2.0, [&] { fired_.push_back("cancelled"); });
  // Due earlier in the same step, and cancels the later one before it runs.
  auto canceller = performAfterDelay(1.0, [&] {
    fired_.push_back("canceller");
    cancelPerform(cancelled);
  });
  auto cancelledEarly = performAfterDelay(0.5, [&] { fired_.push_back("cancelled early"); });
  cancelPerform(cancelledEarly);
  cancelPerform(nullptr);
  step(3.0);
  EXPECT_EQ(fired_, (std::vector<std::string>{"canceller", "kept"}));
}

TEST_F(TimerTest, WallClockDateFollowsTheTestClock) {
  const double before = base::timeIntervalSince1970(base::now());
  clock_->advance(90.0);
  EXPECT_NEAR(base::timeIntervalSince1970(base::now()) - before, 90.0, 1e-3);
}

}  // namespace
}  // namespace platform::threads
