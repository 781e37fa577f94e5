// The bandwidth budget applied to real transfers on the test clock: a
// request stalls once the second's budget is spent and goes on only as the
// clock moves; the WWAN-only mode follows reachability.

#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "tests/http/extras_fake_reachability.h"
#include "tests/http/extras_test_support.h"

namespace courier::http::testing {
namespace {

namespace net = platform::net;
using platform::threads::RunLoop;
using platform::threads::ScopedTestClock;

class ExtrasThrottledTransferTest : public ExtrasTest {
 protected:
  // Waits (real time) until the request stops reading: its byte count
  // stays put for three looks in a row, or it finished.
  std::uint64_t settle(const std::shared_ptr<NKHTTPRequest>& request) {
    std::uint64_t last = ~std::uint64_t{0};
    int still = 0;
    for (int round = 0; round < 200 && still < 3 && !request->isFinished(); ++round) {
      RunLoop::main().runUntil([] { return false; }, 0.05);
      std::uint64_t now = request->totalBytesRead();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    return request->totalBytesRead();
  }

  static constexpr std::uint64_t kUploadBudget = 32768;

  // Starts a POST of a little over four seconds' budget.
  std::shared_ptr<NKHTTPRequest> startThrottledUpload() {
    uploadBody_ = patternBytes(4 * kUploadBudget + 1000);
    scripted().setRoute("POST /throttled-upload",
                        {ScriptStep::send(courier::testing::rawHttpResponse(200, {}, "stored"))});
    NKBandwidthThrottle::setMaxBandwidthPerSecond(kUploadBudget);
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/throttled-upload")));
    request->appendPostData(uploadBody_);
    request->startAsynchronous();
    return request;
  }

  // Waits (real time) until the request stops sending; returns the body
  // bytes on the wire so far.
  std::uint64_t settleWritten(const std::shared_ptr<NKHTTPRequest>& request) {
    auto written = [&]() -> std::uint64_t {
      auto stream = request->readStream();
      return stream ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, stream->bytesWritten())) : uploadBody_.size();
    };
    std::uint64_t last = ~std::uint64_t{0};
    for (int still = 0, round = 0; round < 200 && still < 3 && !request->isFinished(); ++round) {
      RunLoop::main().runUntil([] { return false; }, 0.05);
      std::uint64_t now = written();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    return written();
  }

  std::string uploadBody_;
};

TEST_F(ExtrasThrottledTransferTest, DownloadStallsUntilTheBudgetRenews) {
  const std::uint64_t budget = 32768;
  const std::string body = patternBytes(4 * budget + 1000);
  limitedNginx().writeDocument("throttled.bin", body);
  ScopedTestClock clock;
  NKBandwidthThrottle::setMaxBandwidthPerSecond(budget);
  auto request = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/throttled.bin")));
  request->startAsynchronous();

  int seconds = 0;
  std::uint64_t read = settle(request);
  while (!request->isFinished() && seconds < 20) {
    // Within a window at most the budget (plus the one byte that
    // overspends it) is read; the very first read comes before any window
    // is open and counts towards none.
    EXPECT_LE(read, (seconds + 1) * (budget + 1) + budget / 4) << "after " << seconds << " s";
    clock->advance(1.0);
    ++seconds;
    read = settle(request);
  }
  ASSERT_TRUE(runUntilFinished(request, 5.0));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(body, request->responseData());
  EXPECT_GE(seconds, 4);
  EXPECT_LE(seconds, 10);
}

// An upload keeps to the budget too: its body stream runs the request's
// throttling step, which detaches the request's stream once the second's
// allowance is spent; the clock moving on brings it back.
TEST_F(ExtrasThrottledTransferTest, UploadStallsUntilTheBudgetRenews) {
  ScopedTestClock clock;
  auto request = startThrottledUpload();
  settleWritten(request);
  EXPECT_FALSE(request->isFinished());
  EXPECT_FALSE(request->readStreamIsScheduled()) << "still attached with the budget spent";
  int seconds = 0;
  while (!request->isFinished() && seconds < 20) {
    clock->advance(1.0);
    ++seconds;
    settleWritten(request);
  }
  ASSERT_TRUE(runUntilFinished(request, 5.0));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("stored", request->responseString());
  EXPECT_TRUE(bodyOf(captured(1).at(0).raw) == uploadBody_);
  EXPECT_GE(seconds, 1);
}

TEST_F(ExtrasThrottledTransferTest, UploadSendsNoMoreThanTheBudgetEachSecond) {
  ScopedTestClock clock;
  auto request = startThrottledUpload();
  int seconds = 0;
  std::uint64_t sent = settleWritten(request);
  while (!request->isFinished() && seconds < 20) {
    // As for downloads: the budget, the byte that overspends it, and the
    // first read before any window opened.
    EXPECT_LE(sent, (seconds + 1) * (kUploadBudget + 1) + kUploadBudget / 4) << "after " << seconds << " s";
    clock->advance(1.0);
    ++seconds;
    sent = settleWritten(request);
  }
  ASSERT_TRUE(runUntilFinished(request, 5.0));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_GE(seconds, 4);
  EXPECT_LE(seconds, 10);
}

TEST_F(ExtrasThrottledTransferTest, WWANOnlyLimitLiftsOnWiFi) {
  testing::ScopedFakeReachability source;
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsWWAN);
  const std::string body = patternBytes(100000);
  limitedNginx().writeDocument("wwan.bin", body);
  ScopedTestClock clock;
  NKBandwidthThrottle::setShouldThrottleBandwidthForWWAN(true);
  auto request = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/wwan.bin")));
  request->startAsynchronous();
  std::uint64_t read = settle(request);
  EXPECT_FALSE(request->isFinished());
  EXPECT_LE(read, NKBandwidthThrottle::kWWANBandwidthLimit + 1 + NKBandwidthThrottle::kWWANBandwidthLimit / 4);

  // Wi-Fi: the notification (on this thread's loop) lifts the limit, and
  // the next status tick attaches the stream again.
  source->set("0.0.0.0", net::kReachabilityReachable | net::kReachabilityIsDirect);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(NKBandwidthThrottle::isBandwidthThrottled());
  clock->advance(0.25);
  ASSERT_TRUE(runUntilFinished(request, 5.0));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(body, request->responseData());
}

}  // namespace
}  // namespace courier::http::testing
