// The network queue with real requests: failure handling, the queue-finished
// report, progress in requests or in bytes (with HEAD requests measuring
// downloads first), forwarding, reset and misuse.

#include <gtest/gtest.h>

#include "http/nk_network_queue.h"
#include "platform/base/exceptions.h"
#include "tests/http/extras_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

// Runs NKNetworkQueue with real requests and checks what its delegate hears and what its counters
// say. QueueListener records each callback's name in order, asserting it arrives on the main
// thread, plus each failure's error code. makeQueue wires every queue selector to the current
// listener_. runUntilQueueFinished spins the main loop until a queueFinished event has been
// recorded, then drains it. Scripted routes with named holds control when answers go out. The
// rate-limited nginx's access log shows the order of HEAD and GET requests. Byte counters and
// ProgressRecorder fractions show queue progress.
class QueueListener : public virtual platform::base::Object {
 public:
  void started(NKHTTPRequest&) { add("started"); }
  void headers(NKHTTPRequest&, const NKHeaderDictionary&) { add("headers"); }
  void finished(NKHTTPRequest&) { add("finished"); }
  void failed(NKHTTPRequest& request) {
    add("failed");
    // A failure without an error object records code 0.
    codes.push_back(request.error() ? request.error()->code() : 0);
  }
  void queueFinished(NKNetworkQueue&) { add("queueFinished"); }

  void add(const std::string& event) {
    EXPECT_TRUE(platform::threads::RunLoop::isMainThread());
    events.push_back(event);
  }
  int count(const std::string& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

  std::vector<std::string> events;
  std::vector<std::int64_t> codes;
};

class ExtrasQueueTest : public ExtrasTest {
 protected:
  // The listener is read at call time, so a test that replaces listener_ must do so before calling
  // this. Each selector pairs a name, later read back from a copy, with a member function.
  std::shared_ptr<NKNetworkQueue> makeQueue() {
    auto queue = NKNetworkQueue::queue();
    queue->setDelegate(listener_);
    queue->setRequestDidStartSelector({"requestStarted:", &QueueListener::started});
    queue->setRequestDidReceiveResponseHeadersSelector({"request:didReceiveResponseHeaders:", &QueueListener::headers});
    queue->setRequestDidFinishSelector({"requestFinished:", &QueueListener::finished});
    queue->setRequestDidFailSelector({"requestFailed:", &QueueListener::failed});
    queue->setQueueDidFinishSelector({"queueFinished:", &QueueListener::queueFinished});
    return queue;
  }
  // Returns whether queueFinished arrived within the time. The drain afterwards lets callbacks
  // posted with it run before assertions.
  bool runUntilQueueFinished(double seconds = 10.0) {
    bool done = runMainUntil([&] { return listener_->count("queueFinished") > 0; }, seconds);
    drainMain();
    return done;
  }

  std::shared_ptr<QueueListener> listener_ = std::make_shared<QueueListener>();
};

TEST_F(ExtrasQueueTest, AFailureCancelsTheRestWhenAsked) {
  // A non-HTTP answer followed by a close makes the first request fail.
  scripted().setRoute("/broken", {ScriptStep::send("this is not HTTP\r\n\r\n"), ScriptStep::close()});
  for (bool cancelRest : {true, false}) {
    SCOPED_TRACE(cancelRest ? "cancel the rest" : "let them run");
    // The slow answers wait: when the rest is cancelled, until the queue has
    // finished; else until the failure has been heard.
    const std::string gate = cancelRest ? "queue-cancel-rest" : "queue-let-run";
    scripted().setRoute("/slow", {ScriptStep::hold(gate), ScriptStep::send(rawHttpResponse(200, {}, "slow"))});
    // A new listener and queue per pass start the counts at zero.
    listener_ = std::make_shared<QueueListener>();
    auto queue = makeQueue();
    queue->setShouldCancelAllRequestsOnFailure(cancelRest);
    queue->addOperation(NKHTTPRequest::requestWithURL(url(scripted().url("/broken"))));
    queue->addOperation(NKHTTPRequest::requestWithURL(url(scripted().url("/slow"))));
    queue->addOperation(NKHTTPRequest::requestWithURL(url(scripted().url("/slow"))));
    EXPECT_EQ(3, queue->requestsCount());
    queue->go();
    ASSERT_TRUE(runMainUntil([&] { return listener_->count("failed") >= 1; }));
    // When the rest may run, the slow answers are released once the failure is heard, so both can
    // finish.
    if (!cancelRest) scripted().release(gate);
    ASSERT_TRUE(runUntilQueueFinished());
    // When the rest was cancelled, the held connections are freed only now, after the queue has
    // finished.
    scripted().release(gate);
    EXPECT_EQ(1, listener_->count("queueFinished"));
    EXPECT_EQ("queueFinished", listener_->events.back());
    EXPECT_EQ(0, queue->requestsCount());
    if (cancelRest) {
      // Cancelling gives three failures: the broken request plus the two slow ones, which both
      // carry NKRequestCancelledErrorType.
      EXPECT_EQ(3, listener_->count("failed"));
      EXPECT_EQ(0, listener_->count("finished"));
      EXPECT_EQ(2, std::count(listener_->codes.begin(), listener_->codes.end(), NKRequestCancelledErrorType));
    } else {
      EXPECT_EQ(1, listener_->count("failed"));
      EXPECT_EQ(2, listener_->count("finished"));
    }
  }
}

TEST_F(ExtrasQueueTest, WithoutAccurateProgressEachRequestIsOneUnit) {
  auto queue = makeQueue();
  auto download = std::make_shared<ProgressRecorder>();
  auto upload = std::make_shared<ProgressRecorder>();
  queue->setDownloadProgressDelegate(download);
  queue->setUploadProgressDelegate(upload);
  for (int i = 0; i < 2; ++i) {
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    queue->addOperation(request);
  }
  // In unit mode each request counts one unit each way, even GETs with no body: 2 to download and
  // 2 to upload before go().
  EXPECT_EQ(2u, queue->totalBytesToDownload());
  EXPECT_EQ(2u, queue->totalBytesToUpload());
  queue->go();
  ASSERT_TRUE(runUntilQueueFinished());
  EXPECT_EQ(2u, queue->totalBytesToDownload());
  EXPECT_EQ(2u, queue->bytesDownloadedSoFar());
  // One unit of two per finished request: 0, then 0.5, then 1.0.
  EXPECT_EQ((std::vector<float>{0.0f, 0.5f, 1.0f}), download->fractions);
  EXPECT_EQ(2, listener_->count("started"));
  EXPECT_EQ(2, listener_->count("headers"));
}

TEST_F(ExtrasQueueTest, RetryOnADroppedConnectionStartsAgainButMovesOneUnit) {
  scripted().setRoute("/idle", {ScriptStep::send(rawHttpResponse(200, {}, "fresh")), ScriptStep::closeWhenIdle(0.1)});
  // This first request leaves a kept-alive connection. The route closes it after 0.1 s idle, and
  // the wait confirms it is gone.
  auto parking = NKHTTPRequest::requestWithURL(url(scripted().url("/idle")));
  parking->startSynchronous();
  ASSERT_FALSE(parking->error());
  auto parked = captured(1);
  ASSERT_EQ(1u, parked.size());
  ASSERT_TRUE(scripted().waitForConnectionEnd(parked[0].connection));  // the server drops the parked connection

  auto queue = makeQueue();
  auto download = std::make_shared<ProgressRecorder>();
  queue->setDownloadProgressDelegate(download);
  // This request first tries the dropped connection and is retried once. The retry is heard as a
  // second start, but headers, finish and progress come once: one unit, fractions 0 and 1.
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/idle")));
  queue->addOperation(request);
  queue->go();
  ASSERT_TRUE(runUntilQueueFinished());
  ASSERT_FALSE(request->error());
  EXPECT_EQ(1, request->retryCount());
  // Every attempt is reported as a start; the progress counts the request once.
  EXPECT_EQ(2, listener_->count("started"));
  EXPECT_EQ(1, listener_->count("headers"));
  EXPECT_EQ(1, listener_->count("finished"));
  EXPECT_EQ(1u, queue->totalBytesToDownload());
  EXPECT_EQ(1u, queue->bytesDownloadedSoFar());
  EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), download->fractions);
}

TEST_F(ExtrasQueueTest, AccurateProgressMeasuresDownloadsFirst) {
  const std::string body = patternBytes(200000);
  limitedNginx().writeDocument("queued.bin", body);
  const std::size_t mark = limitedNginx().logMark();
  auto queue = makeQueue();
  // With accurate progress, a request queued before go() is measured first by a HEAD request. The
  // total becomes 200000 bytes instead of one unit.
  queue->setShowAccurateProgress(true);
  auto download = std::make_shared<ProgressRecorder>();
  queue->setDownloadProgressDelegate(download);
  auto before = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/queued.bin")));
  queue->addOperation(before);
  queue->go();
  ASSERT_TRUE(runUntilQueueFinished());
  EXPECT_EQ(body, before->responseData());
  EXPECT_EQ(body.size(), queue->totalBytesToDownload());
  EXPECT_EQ(body.size(), queue->bytesDownloadedSoFar());
  ASSERT_FALSE(download->fractions.empty());
  EXPECT_FLOAT_EQ(1.0f, download->fractions.back());

  // Added after go(): no HEAD request; its own headers add its size.
  listener_->events.clear();
  // events was cleared just above, so runUntilQueueFinished waits for a second queueFinished
  // instead of seeing the first. A request added after go() gets no HEAD; its own response headers
  // add its 200000 bytes, making 400000.
  auto after = NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL("/queued.bin")));
  queue->addOperation(after);
  ASSERT_TRUE(runUntilQueueFinished());
  EXPECT_EQ(2 * body.size(), queue->totalBytesToDownload());
  EXPECT_EQ(2 * body.size(), queue->bytesDownloadedSoFar());

  auto lines = limitedNginx().logSince(mark);
  // The access log shows one HEAD and two GETs: the HEAD only for the request queued before go().
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("\"HEAD /queued.bin"));
  EXPECT_NE(std::string::npos, lines[1].find("\"GET /queued.bin"));
  EXPECT_NE(std::string::npos, lines[2].find("\"GET /queued.bin"));
}

// One at a time, every HEAD request goes before any download, so the
// download total is whole before the indicator first moves.
TEST_F(ExtrasQueueTest, HEADRequestsGoBeforeTheDownloadsTheyMeasure) {
  limitedNginx().writeDocument("first.bin", patternBytes(1000));
  limitedNginx().writeDocument("second.bin", patternBytes(3000));
  const std::size_t mark = limitedNginx().logMark();
  auto queue = makeQueue();
  queue->setShowAccurateProgress(true);
  // With one request at a time the log must read HEAD, HEAD, GET, GET. The total is 1000 + 3000 =
  // 4000.
  queue->setMaxConcurrentOperationCount(1);
  for (const char* path : {"/first.bin", "/second.bin"}) {
    queue->addOperation(NKHTTPRequest::requestWithURL(url(limitedNginx().httpURL(path))));
  }
  queue->go();
  ASSERT_TRUE(runUntilQueueFinished());
  EXPECT_EQ(4000u, queue->totalBytesToDownload());

  auto lines = limitedNginx().logSince(mark);
  ASSERT_EQ(4u, lines.size());
  const char* expected[] = {"\"HEAD /first.bin", "\"HEAD /second.bin", "\"GET /first.bin", "\"GET /second.bin"};
  for (int i = 0; i < 4; ++i) EXPECT_NE(std::string::npos, lines[i].find(expected[i])) << lines[i];
}

TEST_F(ExtrasQueueTest, ResetCancelsAndForgetsTheDelegate) {
  scripted().setRoute("/slow", {ScriptStep::hold("queue-reset"), ScriptStep::send(rawHttpResponse(200, {}, "slow"))});
  auto queue = makeQueue();
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/slow")));
  queue->addOperation(request);
  queue->go();
  // Waits until the server has the request, so reset cancels one that is in flight.
  ASSERT_EQ(1u, captured(1).size());
  // reset suspends the queue, clears its delegate and cancels the request. The request ends with a
  // cancel error, but no failed event is heard because the delegate is already cleared.
  queue->reset();
  EXPECT_TRUE(queue->isSuspended());
  EXPECT_EQ(nullptr, queue->delegate());
  ASSERT_TRUE(runUntilFinished(request));
  // The held answer is released only after the request finished, freeing the server side.
  scripted().release("queue-reset");
  drainMain();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKRequestCancelledErrorType, request->error()->code());
  EXPECT_EQ(0, listener_->count("failed"));
  EXPECT_EQ(0, queue->requestsCount());
}

TEST_F(ExtrasQueueTest, OnlyRequestsMayJoin) {
  auto queue = makeQueue();
  try {
    // A plain block operation is refused with a named exception, and the queue count stays 0.
    queue->addOperation(platform::threads::Operation::block([] {}));
    FAIL() << "no exception";
  } catch (const platform::base::NamedException& exception) {
    EXPECT_EQ(NKAttemptToAddInvalidRequestException, exception.name());
    EXPECT_EQ("Attempted to add an object that was not an NKHTTPRequest to an NKNetworkQueue", exception.reason());
  }
  EXPECT_EQ(0, queue->requestsCount());

  // The copy carries the configuration, not the requests.
  queue->setShouldCancelAllRequestsOnFailure(false);
  // The copy keeps delegate, failure policy and selector names. It starts suspended with the
  // default concurrency limit.
  auto copy = queue->copy();
  EXPECT_EQ(listener_, copy->delegate());
  EXPECT_FALSE(copy->shouldCancelAllRequestsOnFailure());
  EXPECT_EQ("requestFinished:", copy->requestDidFinishSelector().name());
  EXPECT_TRUE(copy->isSuspended());
  EXPECT_EQ(NKNetworkQueue::kMaxConcurrentRequests, copy->maxConcurrentOperationCount());
}

}  // namespace
}  // namespace courier::http::testing
