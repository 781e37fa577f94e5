// Idle time-outs and retries against silent peers, on the test clock: the
// status timer only ticks when the test moves time, so each case says
// exactly when the request must give up.

#include <gtest/gtest.h>

#include <atomic>

#include "http/nk_data_compressor.h"
#include "platform/threads/clock.h"
#include "platform/threads/perform.h"
#include "platform/threads/thread.h"
#include "tests/http/extras_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;
using platform::threads::ScopedTestClock;

class ExtrasTimeoutTest : public ExtrasTest {
 protected:
  // Lets the network thread act on a clock step; a request that should stay
  // is given a moment of real time to (wrongly) finish.
  bool finishesAfter(ScopedTestClock& clock, double seconds, const std::shared_ptr<NKHTTPRequest>& request,
                     double realSeconds) {
    clock->advance(seconds);
    return platform::threads::RunLoop::main().runUntil([&] { return request->isFinished(); }, realSeconds);
  }
};

TEST_F(ExtrasTimeoutTest, SilentPeerTimesOutAfterTheIdleAllowance) {
  struct Case {
    const char* name;
    bool upload;
    double quietUntil;  // seconds since the start that must still be tolerated
    double givesUpBy;
  } cases[] = {
      {"GET", false, 10.0, 10.25},
      // The body still sits in the first send buffer: half as long again,
      // counted from the first tick, which saw the body leave.
      {"upload in the send buffer", true, 15.25, 15.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capturedBefore_ = scripted().capturedRequests().size();
    scripted().setRoute("/silent", {ScriptStep::dontReadBody(), ScriptStep::sleep(3)});
    ScopedTestClock clock;
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/silent")));
    request->setTimeOutSeconds(10);
    if (c.upload) request->appendPostData(std::string(2000, 'u'));
    request->startAsynchronous();
    ASSERT_EQ(1u, captured(1).size());
    // One tick measures the bytes the connection took at once; the next step
    // must not come before the network thread has acted on it, or the tick
    // is skipped and the allowance counts from a later one.
    EXPECT_FALSE(finishesAfter(clock, 0.25, request, 0.1));
    if (c.upload) {
      // The peer may have taken the head before the body was written, so
      // the first tick can see nothing sent: the allowance then counts from
      // the first tick that saw the body leave, and the steps below are
      // measured from that one.
      for (int tick = 0; tick < 20 && request->totalBytesSent() == 0; ++tick) {
        if (platform::threads::RunLoop::main().runUntil([&] { return request->totalBytesSent() > 0; }, 1.0)) break;
        EXPECT_FALSE(finishesAfter(clock, 0.25, request, 0.0));
      }
      ASSERT_GT(request->totalBytesSent(), 0u);
    }
    EXPECT_FALSE(finishesAfter(clock, c.quietUntil - 0.25, request, 0.2));
    EXPECT_TRUE(finishesAfter(clock, c.givesUpBy - c.quietUntil, request, 5.0));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(NKRequestTimedOutErrorType, request->error()->code());
    EXPECT_EQ(nk_error_text::kTimedOut, request->error()->localizedDescription());
  }
}

TEST_F(ExtrasTimeoutTest, RetriesOnTimeoutAreNewConnections) {
  scripted().setRoute("/silent", {ScriptStep::sleep(3)});
  ScopedTestClock clock;
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/silent")));
  request->setTimeOutSeconds(10);
  request->setNumberOfTimesToRetryOnTimeout(2);
  request->startAsynchronous();
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_EQ(attempt, captured(attempt).size());
    EXPECT_EQ(attempt == 3, finishesAfter(clock, 10.5, request, attempt == 3 ? 5.0 : 0.1)) << attempt;
  }
  auto requests = captured(3);
  ASSERT_EQ(3u, requests.size());
  EXPECT_NE(requests[0].connection, requests[1].connection);
  EXPECT_NE(requests[1].connection, requests[2].connection);
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKRequestTimedOutErrorType, request->error()->code());
  EXPECT_EQ(2, request->retryCount());
}

// A retry inflates its own compressed body from the start: nothing of the
// abandoned attempt's half-inflated stream carries over.
TEST_F(ExtrasTimeoutTest, RetryAfterAStalledCompressedBodyInflatesAfresh) {
  std::string plain;
  while (plain.size() < 60000) plain += "cabinet " + std::to_string(plain.size()) + " holds a parcel\n";
  const std::string gzipped = *NKDataCompressor::compressData(plain, nullptr);
  const std::string length = std::to_string(gzipped.size());
  scripted().setRoute("/stall.gz", {ScriptStep::send(rawHttpResponse(200, {{"Content-Encoding", "gzip"}, {"Content-Length", length}},
                                                                     gzipped.substr(0, gzipped.size() / 2))),
                                    ScriptStep::sleep(3)});
  ScopedTestClock clock;
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/stall.gz")));
  request->setShouldWaitToInflateCompressedResponses(false);
  request->setTimeOutSeconds(10);
  request->setNumberOfTimesToRetryOnTimeout(1);
  request->startAsynchronous();
  ASSERT_TRUE(runMainUntil([&] { return request->totalBytesRead() >= gzipped.size() / 2; }));
  scripted().setRoute("/stall.gz", {ScriptStep::send(rawHttpResponse(200, {{"Content-Encoding", "gzip"}}, gzipped))});
  ASSERT_TRUE(finishesAfter(clock, 10.5, request, 5.0));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ(1, request->retryCount());
  EXPECT_TRUE(request->responseData() == plain);
}

TEST_F(ExtrasTimeoutTest, ZeroMeansNeverTimeOut) {
  scripted().setRoute("/late", {ScriptStep::sleep(0.3), ScriptStep::send(rawHttpResponse(200, {}, "late"))});
  ScopedTestClock clock;
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/late")));
  request->setTimeOutSeconds(0);
  request->startAsynchronous();
  ASSERT_EQ(1u, captured(1).size());
  clock->advance(1000);
  ASSERT_TRUE(runUntilFinished(request));
  ASSERT_FALSE(request->error()) << request->error()->description();
  EXPECT_EQ("late", request->responseString());
}

// The slow-reading peer (tests/fixtures/http_extras/slow_reader_server.py).
struct SlowReader {
  bool start() {
    const char* source = std::getenv("COURIER_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/tests/fixtures/http_extras/slow_reader_server.py";
    std::string error;
    process = courier::testing::Subprocess::spawn({"python3", script, "--port-file", dir.file("port")}, {}, &error);
    if (!process) ADD_FAILURE() << error;
    return process && runMainUntil([&] {
             return (port = std::atoi(courier::testing::readFile(dir.file("port")).c_str())) > 0;
           });
  }
  courier::testing::TempDir dir{"courier-slow-reader"};
  std::unique_ptr<courier::testing::Subprocess> process;
  int port = 0;
};

// Returns once the request's network thread has run a whole turn since the
// clock last moved. A turn runs its performs, then its due timers: the second
// perform comes a turn after the first, so the status timer has ticked for
// this step. Without the wait a starved network thread (two busy cores under
// a sanitizer) sees several steps at once, and its one tick finds the
// time-out already passed with nothing measured.
void waitForNetworkTurn(const NKHTTPRequest& request) {
  auto& loop = NKHTTPRequest::threadForRequest(request).runLoop();
  for (int round = 0; round < 2; ++round) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::threads::performOnRunLoop(loop, [done] { done->store(true); }, false);
    ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return done->load(); }, 60.0));
  }
}

// Steps the test clock about 3.5 times faster than real time until the
// request ends (or five minutes of test time pass): a 2 s time-out then
// tolerates the peer being starved for half a second, while the old count
// (bytes handed to the kernel, which stall while 1.7 MB of queue drains at
// 1 MB/s) would run out.
void runFastClockUntilFinished(ScopedTestClock& clock, const std::shared_ptr<NKHTTPRequest>& request) {
  for (int step = 0; step < 1200 && !request->isFinished(); ++step) {
    clock->advance(0.25);
    waitForNetworkTurn(*request);
    platform::threads::RunLoop::main().runUntil([&] { return request->isFinished(); }, 0.07);
  }
}

// A peer that reads the body slowly keeps the kernel's send queue full for
// longer than the time-out, so for long stretches nothing new is handed to
// the socket: only a peer that stops reading may time out. The test clock
// runs faster than real time (see runFastClockUntilFinished).
TEST_F(ExtrasTimeoutTest, UploadToASlowReaderTimesOutOnlyWhenItStops) {
  SlowReader reader;
  ASSERT_TRUE(reader.start());
  const int port = reader.port;
  const std::string body = patternBytes(6 * 1024 * 1024);
  struct Case {
    const char* path;
    bool timesOut;
  } cases[] = {{"/steady", false}, {"/stopped", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedTestClock clock;
    auto request = NKHTTPRequest::requestWithURL(url("http://127.0.0.1:" + std::to_string(port) + c.path));
    request->setTimeOutSeconds(2);
    request->appendPostData(body);
    request->startAsynchronous();
    runFastClockUntilFinished(clock, request);
    ASSERT_TRUE(request->isFinished());
    if (c.timesOut) {
      ASSERT_TRUE(request->error());
      EXPECT_EQ(NKRequestTimedOutErrorType, request->error()->code());
    } else {
      ASSERT_FALSE(request->error()) << request->error()->description();
      EXPECT_EQ("read " + std::to_string(body.size()), request->responseString());
    }
  }
}

// A retried upload takes back what its stalled attempt reported once; the
// new attempt counts from zero (the second peer takes less than the first
// did, so a second withdrawal would show as another negative report).
TEST_F(ExtrasTimeoutTest, RetriedUploadWithdrawsItsProgressOnce) {
  SlowReader reader;
  ASSERT_TRUE(reader.start());
  const int port = reader.port;
  auto recorder = std::make_shared<ProgressRecorder>();
  ScopedTestClock clock;
  auto request = NKHTTPRequest::requestWithURL(url("http://127.0.0.1:" + std::to_string(port) + "/stall"));
  request->setTimeOutSeconds(2);
  request->setNumberOfTimesToRetryOnTimeout(1);
  request->setShowAccurateProgress(true);
  request->setUploadProgressDelegate(recorder);
  request->appendPostData(patternBytes(10 * 1024 * 1024));
  request->startAsynchronous();
  runFastClockUntilFinished(clock, request);
  ASSERT_TRUE(request->isFinished());
  drainMain();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKRequestTimedOutErrorType, request->error()->code());
  EXPECT_EQ(1, request->retryCount());
  std::lock_guard lock(recorder->mutex);
  int withdrawals = 0;
  for (auto amount : recorder->sent) withdrawals += amount < 0;
  EXPECT_EQ(1, withdrawals);
}

}  // namespace
}  // namespace courier::http::testing
