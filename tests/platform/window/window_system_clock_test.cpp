// The window system's event times on the platform clock: what a late read
// must not change, and the server's 32-bit milliseconds wrapping.
#include "platform/ui/displays/window_system_clock.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

TEST(WindowSystemClockTest, LearnsTheOffsetFromTheEarliestReadsAndCarriesAcrossTheWrap) {
  constexpr std::uint32_t kNearWrap = 0xFFFFFF00u;  // 256 ms before the wrap
  constexpr double kDrift = WindowSystemClock::kDriftAllowance;
  WindowSystemClock clock;
  // Nothing known yet: the read time, here 0.3 s late (it happened at 100).
  EXPECT_DOUBLE_EQ(clock.happenedAt(kNearWrap, 100.3), 100.3);
  // A read at once teaches the offset...
  EXPECT_DOUBLE_EQ(clock.happenedAt(kNearWrap + 400, 100.4), 100.4);
  // ...which dates a late read, across the wrap (500 ms after the first).
  EXPECT_NEAR(clock.happenedAt(kNearWrap + 500, 101.0), 100.5, 0.6 * kDrift + 1e-9);
  // One a millisecond older than the last is not put before it.
  EXPECT_NEAR(clock.happenedAt(kNearWrap + 499, 102.0), 100.5, 0.6 * kDrift + 1e-9);
  // While reads stay late the estimate rises by the drift allowance at most.
  EXPECT_NEAR(clock.happenedAt(kNearWrap + 1500, 112.0), 101.5, 11.6 * kDrift + 1e-9);
  // A server ahead of what was learnt (clocks drifting apart): the read
  // time, and the next event dated by this read.
  EXPECT_DOUBLE_EQ(clock.happenedAt(kNearWrap + 21500, 112.5), 112.5);
  EXPECT_NEAR(clock.happenedAt(kNearWrap + 21600, 113.0), 112.6, 0.5 * kDrift + 1e-9);
  // A platform clock that went back starts afresh.
  EXPECT_DOUBLE_EQ(clock.happenedAt(9000, 50.0), 50.0);
}

}  // namespace
}  // namespace platform::ui
