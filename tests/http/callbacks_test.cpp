// Reports: who hears what, in which order and on which thread; failures
// reported once; cancelling mid-body; the shared queue's limit; the error
// codes and their texts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/net/stream_error.h"
#include "platform/threads/clock.h"
#include "platform/threads/operation_queue.h"
#include "platform/threads/thread.h"
#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;
using ::testing::ElementsAre;

// A queue object: hears the fixed operations after delegate and closures.
class RecordingQueue : public NKHTTPRequestDelegate {
 public:
  // Shares the delegate's log, so one list shows the order across delegate, closures and queue.
  explicit RecordingQueue(std::shared_ptr<RecordingDelegate> log) : log_(std::move(log)) {}
  void requestStarted(NKHTTPRequest&) override { log_->add("queue:started"); }
  void requestDidReceiveResponseHeaders(NKHTTPRequest&, const NKHeaderDictionary&) override { log_->add("queue:headers"); }
  void requestFinished(NKHTTPRequest&) override { log_->add("queue:finished"); }
  void requestFailed(NKHTTPRequest&) override { log_->add("queue:failed"); }

 private:
  std::shared_ptr<RecordingDelegate> log_;
};

// Hooks one log to the delegate, the queue and the four report closures, so each report stage
// yields three entries.
void attachEverything(NKHTTPRequest& request, const std::shared_ptr<RecordingDelegate>& log,
                      const std::shared_ptr<RecordingQueue>& queue) {
  request.setDelegate(log);
  request.setQueue(queue);
  request.setStartedBlock([log] { log->add("block:started"); });
  request.setHeadersReceivedBlock([log](const NKHeaderDictionary&) { log->add("block:headers"); });
  request.setCompletionBlock([log] { log->add("block:finished"); });
  request.setFailedBlock([log] { log->add("block:failed"); });
}

// For each stage (started, headers, finished) the delegate hears first, then the closure, then the
// queue, whichever way the request is started.
TEST_F(EngineTest, ReportsGoDelegateThenClosureThenQueueOnTheMainThread) {
  for (bool synchronous : {false, true}) {
    auto log = std::make_shared<RecordingDelegate>();
    auto queue = std::make_shared<RecordingQueue>(log);
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    attachEverything(*request, log, queue);
    if (synchronous) {
      // From the main thread, the reports have run when the call returns.
      request->startSynchronous();
    } else {
      // Returns before the request runs. runUntilFinished waits for the work, and drainMain runs
      // the reports still queued for the main thread.
      request->startAsynchronous();
      ASSERT_TRUE(runUntilFinished(request));
      drainMain();
    }
    EXPECT_THAT(log->snapshot(),
                ElementsAre("delegate:started", "block:started", "queue:started", "delegate:headers", "block:headers",
                            "queue:headers", "delegate:finished", "block:finished", "queue:finished"))
        << (synchronous ? "synchronous" : "asynchronous");
  }
}

// Each listener's own code may change the next one, so each is looked up
// just before its turn.
TEST_F(EngineTest, EachListenerIsLookedUpAfterThePreviousOneRan) {
  // What a listener does to the request while it is being told the request finished.
  enum class Change { kNone, kReplaceClosure, kClearClosure, kDropQueue };
  // The delegate's finish changes the closure; a closure may drop the queue.
  class Changing : public RecordingDelegate {
   public:
    Change delegateDoes = Change::kNone;
    Change replacementDoes = Change::kNone;
    // The delegate runs first in the finish stage, so whatever closure it leaves in place is the
    // one that runs next.
    void requestFinished(NKHTTPRequest& request) override {
      add("delegate:finished");
      if (delegateDoes == Change::kClearClosure) request.setCompletionBlock(nullptr);
      if (delegateDoes == Change::kReplaceClosure) {
        request.setCompletionBlock([this, &request] {
          add("block:replacement");
          // Dropping the queue from inside the closure means the queue, looked up after the
          // closure, is never told.
          if (replacementDoes == Change::kDropQueue) request.setQueue(nullptr);
        });
      }
    }
  };
  // One scenario: whether a delegate is set, what the delegate, the replacement closure and the
  // original closure each change, and the finish entries expected.
  struct Case {
    const char* name;
    bool delegate;
    Change delegateDoes;
    Change replacementDoes;
    Change closureDoes;
    std::vector<std::string> expected;
  } cases[] = {
      {"delegate replaces closure", true, Change::kReplaceClosure, Change::kNone, Change::kNone,
       {"delegate:finished", "block:replacement", "queue:finished"}},
      {"delegate clears closure", true, Change::kClearClosure, Change::kNone, Change::kNone,
       {"delegate:finished", "queue:finished"}},
      {"replacement drops queue", true, Change::kReplaceClosure, Change::kDropQueue, Change::kNone,
       {"delegate:finished", "block:replacement"}},
      {"closure drops queue", false, Change::kNone, Change::kNone, Change::kDropQueue, {"block:finished"}},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<Changing>();
    log->delegateDoes = c.delegateDoes;
    log->replacementDoes = c.replacementDoes;
    auto queue = std::make_shared<RecordingQueue>(log);
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
    if (c.delegate) request->setDelegate(log);
    request->setQueue(queue);
    NKHTTPRequest& target = *request;
    // drop is fixed per case, so the original closure removes the queue only in the last scenario.
    request->setCompletionBlock([log, &target, drop = c.closureDoes == Change::kDropQueue] {
      log->add("block:finished");
      if (drop) target.setQueue(nullptr);
    });
    request->startSynchronous();
    std::vector<std::string> finishes;
    // Started and headers entries are ignored. Only finish entries, the replacement closure's
    // included, are compared.
    for (const auto& event : log->snapshot()) {
      if (event.find("finished") != std::string::npos || event.find("replacement") != std::string::npos) {
        finishes.push_back(event);
      }
    }
    EXPECT_EQ(c.expected, finishes) << c.name;
  }
}

// A selector set on the request picks which delegate method is called on finish or failure, even
// on a delegate that is not a request delegate.
TEST_F(EngineTest, CustomSelectorsReplaceTheDefaults) {
  class Screen : public platform::base::Object {
   public:
    void done(NKHTTPRequest&) { ++done_; }
    void broke(NKHTTPRequest&) { ++broke_; }
    int done_ = 0;
    int broke_ = 0;
  };
  auto screen = std::make_shared<Screen>();
  auto ok = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  ok->setDelegate(screen);
  // done: is called in place of the default finish report.
  ok->setDidFinishSelector(NKHTTPRequest::RequestSelector("done:", &Screen::done));
  ok->startSynchronous();
  // Port 1 on loopback refuses, as the RefusedConnection case below also expects, so this request
  // fails and broke: is called.
  auto bad = NKHTTPRequest::requestWithURL(url("http://127.0.0.1:1/nothing"));
  bad->setDelegate(screen);
  bad->setDidFailSelector(NKHTTPRequest::RequestSelector("broke:", &Screen::broke));
  bad->startSynchronous();
  EXPECT_EQ(1, screen->done_);
  EXPECT_EQ(1, screen->broke_);
}

// A body that arrives slowly: 64 bytes at once, then one byte every 50 ms.
std::vector<ScriptStep> slowBody() {
  // 64 bytes come with the head and 336 drip after, one byte per 50 ms, about 16.8 s. 64 + 336
  // matches the stated 400, and the body is far from done when cancelled.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n";
  return {ScriptStep::send(head + std::string(64, 'a')), ScriptStep::drip(std::string(336, 'b'), 0.05, 1)};
}

TEST_F(EngineTest, CancelMidBodyReportsOneFailure) {
  scripted().setRoute("/slow", slowBody());
  auto log = std::make_shared<RecordingDelegate>();
  auto queue = std::make_shared<RecordingQueue>(log);
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/slow")));
  attachEverything(*request, log, queue);
  request->startAsynchronous();
  // Waits until part of the body has arrived, so the cancel lands mid-body.
  ASSERT_TRUE(runMainUntil([&] { return request->totalBytesRead() > 0; }));
  request->cancel();
  // A second cancel straight after must not add another failure report.
  request->cancel();
  ASSERT_TRUE(runUntilFinished(request));
  drainMain(0.3);
  // Cancelling a request that already finished must report nothing more, so each count below stays
  // at one.
  request->cancel();
  drainMain(0.1);
  EXPECT_EQ(1, log->count("delegate:failed"));
  EXPECT_EQ(1, log->count("block:failed"));
  EXPECT_EQ(1, log->count("queue:failed"));
  EXPECT_EQ(0, log->count("delegate:finished"));
  ASSERT_TRUE(request->error());
  // Cancellation is reported as a failure carrying the cancelled code and its text. The request
  // stays marked cancelled and is no longer executing.
  EXPECT_EQ(NKRequestCancelledErrorType, request->error()->code());
  EXPECT_EQ(nk_error_text::kCancelled, request->error()->localizedDescription());
  EXPECT_TRUE(request->isCancelled());
  EXPECT_FALSE(request->isExecuting());
}

TEST_F(EngineTest, ClearDelegatesAndCancelSilencesEveryListener) {
  scripted().setRoute("/slow", slowBody());
  auto log = std::make_shared<RecordingDelegate>();
  // Makes the log count data chunks, so the test can wait until the body has started.
  log->wantsData = true;
  auto queue = std::make_shared<RecordingQueue>(log);
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/slow")));
  attachEverything(*request, log, queue);
  std::atomic<int> closureChunks{0};
  request->setDataReceivedBlock([&closureChunks](const std::string&) { ++closureChunks; });
  request->startAsynchronous();
  ASSERT_TRUE(runMainUntil([&] { return log->chunks > 0; }));
  // Unlike plain cancel, nothing is reported afterwards. The delegate, the queue and every
  // closure, the data closure included, stop hearing.
  request->clearDelegatesAndCancel();
  // State at the moment of clearing. Anything added later would be a report that got through.
  auto eventsAtClear = log->snapshot();
  int chunksAtClear = log->chunks;
  int closureChunksAtClear = closureChunks;
  ASSERT_TRUE(runUntilFinished(request));
  drainMain(0.3);
  EXPECT_EQ(eventsAtClear, log->snapshot());
  EXPECT_EQ(chunksAtClear, log->chunks);
  EXPECT_EQ(closureChunksAtClear, closureChunks);
  // value_or avoids dereferencing an absent error. Without one, a default Error's code is compared
  // instead.
  EXPECT_EQ(NKRequestCancelledErrorType, request->error().value_or(platform::base::Error()).code());
}

TEST_F(EngineTest, CancelBeforeStartAndStartAfterCompletion) {
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  auto log = std::make_shared<RecordingDelegate>();
  request->setDelegate(log);
  // Cancelled before it starts: the failure is reported once and the later start does nothing.
  request->cancel();
  ASSERT_TRUE(runMainUntil([&] { return request->isCancelled(); }));
  // Marks the server log so that only requests made after this point are inspected.
  const std::size_t mark = nginx().logMark();
  request->startSynchronous();
  EXPECT_FALSE(request->isExecuting());
  drainMain();
  EXPECT_EQ(1, log->count("delegate:failed"));
  // There is no started report, and the server sees nothing.
  EXPECT_EQ(0, log->count("delegate:started"));
  EXPECT_TRUE(nginx().logSince(mark).empty()) << "no network activity";
}

// Six requests share the queue. Four run at once, and the other two wait until one of the first
// four finishes.
TEST_F(EngineTest, SharedQueueRunsFourAtOnce) {
  // Answers are held until the test has looked: the server sees exactly
  // four requests until the first ones are answered.
  scripted().setRoute("/wait", {ScriptStep::hold("four-at-once"), ScriptStep::send(rawHttpResponse(200, {}, "done"))});
  std::vector<std::shared_ptr<NKHTTPRequest>> requests;
  for (int i = 0; i < 6; ++i) {
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/wait?n=" + std::to_string(i))));
    request->setShouldAttemptPersistentConnection(false);
    requests.push_back(request);
    request->startAsynchronous();
  }
  // Four requests reach the server and are all held at the same step.
  EXPECT_EQ(4u, captured(4).size());
  // Leaves time for a fifth request to arrive if the queue let more than four run.
  platform::threads::Thread::sleepFor(0.4);
  EXPECT_EQ(4u, captured().size()) << "the fifth waits in the queue";
  int executing = 0;
  for (auto& request : requests) executing += request->isExecuting() ? 1 : 0;
  EXPECT_EQ(4, executing);
  // Releasing the hold answers the waiting requests, which frees places for the last two.
  scripted().release("four-at-once");
  for (auto& request : requests) ASSERT_TRUE(runUntilFinished(request));
  EXPECT_EQ(6u, captured().size());
  // Each of the six got its own answer body.
  for (auto& request : requests) EXPECT_EQ("done", request->responseString());
}

// One failure scenario: a scripted response or a fixed address, the code and text expected, and
// the domain of the underlying error.
struct ErrorCase {
  const char* name;
  std::vector<ScriptStep> steps;  // empty: the case sets its own URL
  std::string address;            // used when steps is empty
  std::int64_t code;
  std::string text;
  const char* underlyingDomain;   // empty: none checked
};

class ErrorCodeTest : public EngineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorCodeTest, FailsOnceWithCodeAndText) {
  const ErrorCase& c = GetParam();
  std::optional<Url> target;
  // Scripted cases get a server route, and address cases parse their URL. With neither, target
  // stays empty, which is the NoURL case.
  if (!c.steps.empty()) {
    scripted().setRoute("/case", c.steps);
    target = url(scripted().url("/case"));
  } else if (!c.address.empty()) {
    target = Url::parse(c.address);
  }
  auto log = std::make_shared<RecordingDelegate>();
  // An empty target still builds a request. Its failure, code 5, comes only once it starts.
  auto request = NKHTTPRequest::requestWithURL(target);
  request->setDelegate(log);
  request->setShouldAttemptPersistentConnection(false);
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  drainMain();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKHTTPRequestErrorDomain, request->error()->domain());
  EXPECT_EQ(c.code, request->error()->code());
  EXPECT_EQ(c.text, request->error()->localizedDescription());
  // Reading the first character tests for an empty domain, since cases with nothing to check pass
  // "".
  if (*c.underlyingDomain != '\0') {
    ASSERT_TRUE(request->error()->underlyingError());
    EXPECT_EQ(c.underlyingDomain, request->error()->underlyingError()->domain());
  }
  EXPECT_EQ(1, log->count("delegate:failed"));
  EXPECT_EQ(0, log->count("delegate:finished"));
}

// Refusal, a garbled status line and a short body all give code 1 with the connection-failure text
// and differ only in the underlying domain. A 401 gives 3, and no URL or an ftp URL gives 5. Test
// names come from each case's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorCodeTest,
    ::testing::Values(
        ErrorCase{"RefusedConnection", {}, "http://127.0.0.1:1/", 1, nk_error_text::kConnectionFailure, "POSIXErrorDomain"},
        ErrorCase{"GarbageStatusLine", {ScriptStep::send("NONSENSE\r\n\r\n"), ScriptStep::close()}, "", 1,
                  nk_error_text::kConnectionFailure, platform::net::kHttpStreamErrorDomain},
        ErrorCase{"TruncatedBody",
                  {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"), ScriptStep::close()}, "", 1,
                  nk_error_text::kConnectionFailure, platform::net::kHttpStreamErrorDomain},
        ErrorCase{"AuthenticationNeeded",
                  {ScriptStep::send(rawHttpResponse(401, {{"WWW-Authenticate", "Basic realm=\"x\""}}, "no"))}, "", 3,
                  nk_error_text::kAuthenticationNeeded, ""},
        ErrorCase{"NoURL", {}, "", 5, nk_error_text::kUnableToCreateRequest, ""},
        ErrorCase{"UnsupportedScheme", {}, "ftp://127.0.0.1/file", 5, nk_error_text::kUnableToCreateRequest, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case exceeds one response-head limit, and the underlying error's text must name that limit.
TEST_F(EngineTest, OversizedResponseHeadNamesTheLimitPassed) {
  std::string manyFields;
  // i runs from 0 to 256 inclusive, which makes 257 fields, one past the 256-field limit.
  for (int i = 0; i <= 256; ++i) manyFields += "X-" + std::to_string(i) + ": v\r\n";
  // The bytes case puts 70000 bytes in a single field, past the 65536-byte limit on its own.
  struct Case {
    const char* name;
    std::string head;
    const char* limitText;
  } cases[] = {{"bytes", "HTTP/1.1 200 OK\r\nX-Fill: " + std::string(70000, 'f') + "\r\n\r\n", "65536 bytes"},
               {"fields", "HTTP/1.1 200 OK\r\n" + manyFields + "\r\n", "256 header fields"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted().setRoute("/huge", {ScriptStep::send(c.head), ScriptStep::close()});
    auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/huge")));
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    ASSERT_TRUE(request->error()->underlyingError());
    EXPECT_NE(std::string::npos, request->error()->underlyingError()->localizedDescription().find(c.limitText))
        << request->error()->underlyingError()->localizedDescription();
  }
}

// The time-out counts idle time on the test clock, not wall time.
TEST_F(EngineTest, IdleRequestTimesOutOnTheTestClock) {
  // Two of the ten promised body bytes arrive, then the server goes quiet.
  scripted().setRoute("/stall", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"),
                                 ScriptStep::sleep(3)});
  // While the clock object lives, advance() moves the time the time-out is measured against,
  // without waiting.
  platform::threads::ScopedTestClock clock;
  auto log = std::make_shared<RecordingDelegate>();
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/stall")));
  request->setDelegate(log);
  request->setTimeOutSeconds(10);
  request->setShouldAttemptPersistentConnection(false);
  request->startAsynchronous();
  ASSERT_TRUE(runMainUntil([&] { return request->totalBytesRead() == 2; }));
  // 9 seconds idle is under the 10-second time-out.
  clock->advance(9);
  drainMain(0.2);
  EXPECT_FALSE(request->isFinished()) << "not idle for longer than the time-out yet";
  // 9 + 2 = 11 seconds idle passes 10, so the request fails with the timed-out code.
  clock->advance(2);
  ASSERT_TRUE(runUntilFinished(request, 5));
  drainMain();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKRequestTimedOutErrorType, request->error()->code());
  EXPECT_EQ(nk_error_text::kTimedOut, request->error()->localizedDescription());
  EXPECT_EQ(1, log->count("delegate:failed"));
}

}  // namespace
}  // namespace courier::http::testing

namespace courier::http::testing {
namespace {

// A HEAD request made from a main request carries its headers but not its body, reports nothing
// itself, and hands its length and failure back.
TEST_F(EngineTest, HeadRequestWorksOnBehalfOfItsMainRequest) {
  scripted().setRoute("HEAD /sized", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n")});
  auto log = std::make_shared<RecordingDelegate>();
  auto main = NKHTTPRequest::requestWithURL(url(scripted().url("/sized")));
  main->setDelegate(log);
  main->addRequestHeader("X-Shared", "yes");
  main->appendPostData("body of the main request");
  // The HEAD request is linked back to main, which it acts for.
  auto head = main->HEADRequest();
  EXPECT_EQ("HEAD", head->requestMethod());
  EXPECT_EQ(main, head->mainRequest());
  head->startSynchronous();
  ASSERT_FALSE(head->error());
  drainMain();
  // The 1234 from the HEAD response's Content-Length lands on main.
  EXPECT_EQ(1234u, main->contentLength()) << "the length goes to the main request";
  EXPECT_TRUE(log->snapshot().empty()) << "a HEAD request reports nothing of its own";
  auto raw = captured(1).at(0).raw;
  EXPECT_EQ("HEAD /sized HTTP/1.1", requestLine(raw));
  EXPECT_EQ("yes", headerValue(raw, "X-Shared"));
  // Main's post data is not sent, so no length header is sent either.
  EXPECT_EQ(std::nullopt, headerValue(raw, "Content-Length")) << "no body, so no body length";

  // Its failure is the main request's failure.
  auto failing = NKHTTPRequest::requestWithURL(url("http://127.0.0.1:1/"));
  // Port 1 refuses, so this HEAD request fails with a connection failure.
  failing->setDelegate(log);
  auto failingHead = failing->HEADRequest();
  failingHead->startSynchronous();
  drainMain();
  ASSERT_TRUE(failing->error());
  // The error and the failure report appear on main, not on the HEAD request.
  EXPECT_EQ(NKConnectionFailureErrorType, failing->error()->code());
  EXPECT_EQ(1, log->count("delegate:failed"));
}

}  // namespace
}  // namespace courier::http::testing

namespace courier::http::testing {
namespace {

// The handler is told true while requests run and false once none do, and each call comes on the
// main thread.
TEST_F(EngineTest, ActivityIndicatorFollowsRunningRequests) {
  std::vector<bool> shown;
  NKHTTPRequest::setNetworkActivityIndicatorHandler([&shown](bool visible) {
    EXPECT_TRUE(platform::threads::RunLoop::isMainThread());
    shown.push_back(visible);
  });
  auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/target.txt")));
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  // Waits up to 3 seconds for the hide, which comes a short while after the last request ends.
  EXPECT_TRUE(runMainUntil([&] { return !shown.empty() && !shown.back(); }, 3));
  // The handler captures the local vector by reference, so it is removed before the test returns
  // and no later request can call into a finished frame.
  NKHTTPRequest::setNetworkActivityIndicatorHandler(nullptr);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.front());
  EXPECT_FALSE(shown.back()) << "hidden half a second after the last request";
  // No request is left running.
  EXPECT_FALSE(NKHTTPRequest::isNetworkInUse());
}

}  // namespace
}  // namespace courier::http::testing
