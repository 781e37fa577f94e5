// The engine-wide bandwidth throttle on the test clock, its WWAN-only mode
// driven by reachability, and the throttled upload stream.

#include <gtest/gtest.h>

#include "http/bandwidth_throttle.h"
#include "http/nk_http_request.h"
#include "http/nk_input_stream.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "tests/http/extras_fake_reachability.h"

namespace courier::http {
namespace {

namespace net = platform::net;
using platform::threads::Clock;
using platform::threads::RunLoop;
using platform::threads::ScopedTestClock;

// The throttle is reached only through static calls, so its state outlives a test; resetting it in
// both SetUp and TearDown keeps one test's limit or usage from reaching the next.
class ExtrasThrottleTest : public ::testing::Test {
 protected:
  void SetUp() override { NKBandwidthThrottle::resetToDefaults(); }
  void TearDown() override { NKBandwidthThrottle::resetToDefaults(); }

  // Tests move time only by calling clock_->advance, so window ends and wake-up times below are
  // exact sums of those steps.
  ScopedTestClock clock_;
};

TEST_F(ExtrasThrottleTest, AnOverspentWindowSetsTheWakeUpTime) {
  NKBandwidthThrottle::setMaxBandwidthPerSecond(14800);
  ASSERT_TRUE(NKBandwidthThrottle::isBandwidthThrottled());
  const double start = Clock::now();
  NKBandwidthThrottle::measureBandwidthUsage();  // opens the first window
  // The first measurement sets the window's end one second after the current time.
  ASSERT_EQ(NKBandwidthThrottle::measurementDate(), start + 1.0);
  NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(22200);
  clock_->advance(0.5);
  NKBandwidthThrottle::measureBandwidthUsage();
  // 7,400 bytes over a 14,800 limit: half a second past the window's end.
  ASSERT_TRUE(NKBandwidthThrottle::wakeUpTime());
  EXPECT_DOUBLE_EQ(*NKBandwidthThrottle::wakeUpTime(), start + 1.5);

  int scheduled = 0, unscheduled = 0;
  auto schedule = [&] { ++scheduled; };
  auto unschedule = [&] { ++unscheduled; };
  // Passing true says the stream is attached; with the window overspent, only the unschedule
  // callback runs.
  NKBandwidthThrottle::performThrottling(true, schedule, unschedule);
  EXPECT_EQ(unscheduled, 1);
  clock_->advance(0.75);  // window over, wake-up time still ahead
  // Passing false says the stream is detached; at start + 1.25 the wake-up time of start + 1.5 is
  // still ahead, so schedule is not called.
  NKBandwidthThrottle::performThrottling(false, schedule, unschedule);
  EXPECT_EQ(scheduled, 0);
  clock_->advance(0.3);
  // Now at start + 1.55, past the wake-up time, so the detached stream is scheduled once.
  NKBandwidthThrottle::performThrottling(false, schedule, unschedule);
  EXPECT_EQ(scheduled, 1);

  // Without a limit a detached stream is attached at once.
  NKBandwidthThrottle::setMaxBandwidthPerSecond(0);
  NKBandwidthThrottle::performThrottling(false, schedule, unschedule);
  EXPECT_EQ(scheduled, 2);
}

TEST_F(ExtrasThrottleTest, AverageOverRecentWindows) {
  // Each amount is measured and then closed off by a one-second step, so the three land as three
  // history entries and average (100 + 200 + 300) / 3 = 200.
  for (std::uint64_t used : {100u, 200u, 300u}) {
    NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(used);
    NKBandwidthThrottle::measureBandwidthUsage();
    clock_->advance(1.0);
  }
  EXPECT_EQ(NKBandwidthThrottle::usageHistory(), (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_EQ(NKBandwidthThrottle::averageBandwidthUsedPerSecond(), 200u);
  // A silent window empties the history.
  NKBandwidthThrottle::measureBandwidthUsage();
  EXPECT_EQ(NKBandwidthThrottle::usageHistory(), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(NKBandwidthThrottle::averageBandwidthUsedPerSecond(), 0u);

  // Nine windows of 1000 each follow. The history ends with six entries averaging exactly 1000, so
  // the earlier 0 entry is no longer among them.
  for (int second = 0; second < 9; ++second) {
    NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(1000);
    clock_->advance(1.0);
    NKBandwidthThrottle::measureBandwidthUsage();
  }
  EXPECT_LE(NKBandwidthThrottle::usageHistory().size(), NKBandwidthThrottle::kMaxHistoryEntries + 1);
  EXPECT_EQ(NKBandwidthThrottle::averageBandwidthUsedPerSecond(), 1000u);

  // Each window that passed unmeasured pushes an old one out.
  ASSERT_EQ(NKBandwidthThrottle::usageHistory().size(), 6u);
  NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(4000);
  // Four seconds pass with 4000 pending; the expected history keeps three of the 1000 entries and
  // appends the 4000.
  clock_->advance(4.0);
  NKBandwidthThrottle::measureBandwidthUsage();
  EXPECT_EQ(NKBandwidthThrottle::usageHistory(), (std::vector<std::uint64_t>{1000, 1000, 1000, 4000}));
}

TEST_F(ExtrasThrottleTest, ReadLengthsFollowTheRemainingAllowance) {
  NKBandwidthThrottle::setMaxBandwidthPerSecond(14800);
  NKBandwidthThrottle::measureBandwidthUsage();
  // For a 14800 limit: a fresh window gives 3700 for both, a quarter of the limit. With 13000
  // used, 1800 remain: an upload may take all 1800, while a response read gets a quarter of that,
  // 450. A spent or overspent window gives uploads nothing and responses a single byte.
  struct Case {
    const char* name;
    std::uint64_t used;
    std::uint64_t upload;    // maxUploadReadLength
    std::uint64_t response;  // throttledReadSize(16384)
  } cases[] = {
      {"fresh window", 0, 3700, 3700},
      {"most spent", 13000, 1800, 450},
      {"exactly spent", 14800, 0, 1},
      {"overspent", 20000, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from defaults, so the amounts used by earlier cases do not add up.
    NKBandwidthThrottle::resetToDefaults();
    NKBandwidthThrottle::setMaxBandwidthPerSecond(14800);
    NKBandwidthThrottle::measureBandwidthUsage();
    NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(c.used);
    EXPECT_EQ(NKBandwidthThrottle::throttledReadSize(16384), c.response);
    EXPECT_EQ(NKBandwidthThrottle::maxUploadReadLength(), c.upload);
    if (c.upload == 0) {
      // With nothing left to send, the wake-up time is the end of the current window.
      EXPECT_EQ(NKBandwidthThrottle::wakeUpTime(), NKBandwidthThrottle::measurementDate());
    }
  }
  NKBandwidthThrottle::setMaxBandwidthPerSecond(0);
  EXPECT_FALSE(NKBandwidthThrottle::isBandwidthThrottled());
  // Unthrottled, the requested read size comes back unchanged.
  EXPECT_EQ(NKBandwidthThrottle::throttledReadSize(16384), 16384u);
  NKBandwidthThrottle::setMaxBandwidthPerSecond(100);
  // resetToDefaults also clears a limit that was set explicitly.
  NKBandwidthThrottle::resetToDefaults();
  EXPECT_FALSE(NKBandwidthThrottle::isBandwidthThrottled());
}

TEST_F(ExtrasThrottleTest, WWANOnlyThrottlingFollowsReachability) {
  testing::ScopedFakeReachability source;
  // The WWAN flag is already set when the mode is switched on, so kWWANBandwidthLimit applies at
  // once.
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsWWAN);
  NKBandwidthThrottle::setShouldThrottleBandwidthForWWAN(true);
  EXPECT_EQ(NKBandwidthThrottle::maxBandwidthPerSecond(), NKBandwidthThrottle::kWWANBandwidthLimit);
  EXPECT_TRUE(NKBandwidthThrottle::isBandwidthThrottled());

  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsDirect);
  // The test drains the main run loop so the reachability change is acted on before checking. On a
  // direct link only the throttled flag drops; the limit value stays set.
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(NKBandwidthThrottle::isBandwidthThrottled());
  EXPECT_EQ(NKBandwidthThrottle::maxBandwidthPerSecond(), NKBandwidthThrottle::kWWANBandwidthLimit);

  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsWWAN);
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(NKBandwidthThrottle::isBandwidthThrottled());

  // Switching it off removes the limit and the observation at once.
  NKBandwidthThrottle::setShouldThrottleBandwidthForWWAN(false);
  EXPECT_EQ(NKBandwidthThrottle::maxBandwidthPerSecond(), 0u);
  EXPECT_FALSE(NKBandwidthThrottle::isBandwidthThrottled());
  // A watcher count of zero shows that switching the mode off stops observing reachability. That
  // is why the flips that follow leave the throttle off.
  EXPECT_EQ(source->watcherCount(), 0u);
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsDirect);
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsWWAN);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(NKBandwidthThrottle::isBandwidthThrottled());
}

// Callers reach the throttle through the request class.
TEST_F(ExtrasThrottleTest, TheRequestClassOffersTheThrottle) {
  NKHTTPRequest::setMaxBandwidthPerSecond(8000);
  // The request-class statics read and write the same throttle state, as the matching
  // NKBandwidthThrottle value shows.
  EXPECT_EQ(8000u, NKBandwidthThrottle::maxBandwidthPerSecond());
  EXPECT_EQ(8000u, NKHTTPRequest::maxBandwidthPerSecond());
  EXPECT_TRUE(NKHTTPRequest::isBandwidthThrottled());
  NKHTTPRequest::measureBandwidthUsage();
  NKHTTPRequest::incrementBandwidthUsedInLastSecond(6000);
  // An 8000 limit with 6000 used leaves 2000, which is also a quarter of the limit.
  EXPECT_EQ(2000u, NKHTTPRequest::maxUploadReadLength());
  clock_->advance(1.0);
  NKHTTPRequest::measureBandwidthUsage();
  EXPECT_EQ(3000u, NKHTTPRequest::averageBandwidthUsedPerSecond());  // (0 + 6000) / 2
  // Recording closes the window before it has ended.
  NKHTTPRequest::incrementBandwidthUsedInLastSecond(9000);
  NKHTTPRequest::recordBandwidthUsage();
  EXPECT_EQ(5000u, NKHTTPRequest::averageBandwidthUsedPerSecond());  // (0 + 6000 + 9000) / 3

  testing::ScopedFakeReachability source;
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsWWAN);
  NKHTTPRequest::setShouldThrottleBandwidthForWWAN(true);
  // This follows the fake source's WWAN flag for 0.0.0.0.
  EXPECT_TRUE(NKHTTPRequest::isNetworkReachableViaWWAN());
  EXPECT_EQ(NKBandwidthThrottle::kWWANBandwidthLimit, NKHTTPRequest::maxBandwidthPerSecond());
  EXPECT_TRUE(NKHTTPRequest::isBandwidthThrottled());
  NKHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
  EXPECT_FALSE(NKHTTPRequest::isBandwidthThrottled());
  EXPECT_EQ(0u, source->watcherCount());
}

// Records what the wrapper asks of the stream it wraps.
class SpyStream : public net::SourceInputStream {
 public:
  // answer_ is the fixed reply to every read: a negative value gives -1, otherwise the count is
  // clipped to the length asked for.
  explicit SpyStream(std::int64_t answer) : answer_(answer) {}
  std::vector<std::size_t> asked;

 protected:
  bool openSource() override { return true; }
  std::int64_t readSource(std::uint8_t* /*buffer*/, std::size_t maxLength) override {
    // Every length the wrapper passes down is kept, so tests can see how the throttle cut each
    // read.
    asked.push_back(maxLength);
    return answer_ < 0 ? -1 : std::min<std::int64_t>(answer_, static_cast<std::int64_t>(maxLength));
  }
  bool sourceHasBytesAvailable() const override { return true; }
  void closeSource() override {}
  std::optional<platform::base::Error> sourceError() const override { return std::nullopt; }

 private:
  std::int64_t answer_;
};

TEST_F(ExtrasThrottleTest, InputStreamLimitsAndCountsReads) {
  std::vector<std::uint8_t> buffer(32768);
  int steps = 0;
  auto spy = std::make_shared<SpyStream>(1 << 20);
  // The callback counts the throttling steps the stream runs when the allowance is spent.
  auto stream = NKInputStream::initWithInputStream(spy, [&] { ++steps; });
  ASSERT_TRUE(stream->open());

  // Unthrottled, the full buffer is asked for and read, yet the bytes still go into the current
  // second's meter.
  EXPECT_EQ(stream->read(buffer.data(), 32768), 32768);
  EXPECT_EQ(spy->asked.back(), 32768u);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(NKBandwidthThrottle::bandwidthUsedInCurrentSecond(), 32768u);

  // Throttled with the window already spent: one byte at a time, and the
  // request gets its throttling step.
  NKBandwidthThrottle::setMaxBandwidthPerSecond(14800);
  NKBandwidthThrottle::measureBandwidthUsage();
  NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(20000);
  // 20000 used against a 14800 limit leaves nothing, so the source is asked for a single byte.
  EXPECT_EQ(stream->read(buffer.data(), 32768), 1);
  EXPECT_EQ(spy->asked.back(), 1u);
  EXPECT_EQ(steps, 1);

  clock_->advance(1.0);
  NKBandwidthThrottle::measureBandwidthUsage();
  // In the new window 3700 is asked for, a quarter of the 14800 limit, the same cap a fresh window
  // gives maxUploadReadLength.
  EXPECT_EQ(stream->read(buffer.data(), 32768), 3700);
  EXPECT_EQ(spy->asked.back(), 3700u);

  // The end and errors add nothing to the meter.
  NKBandwidthThrottle::resetToDefaults();
  // A reply of 0 (end) and one of -1 (error) are returned as they are, and the meter stays at zero
  // after the reset.
  for (std::int64_t answer : {0, -1}) {
    auto quiet = NKInputStream::initWithInputStream(std::make_shared<SpyStream>(answer));
    EXPECT_EQ(quiet->read(buffer.data(), 100), answer);
    EXPECT_EQ(NKBandwidthThrottle::bandwidthUsedInCurrentSecond(), 0u);
  }
}

}  // namespace
}  // namespace courier::http
