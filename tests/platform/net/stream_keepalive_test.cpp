// Persistent connections: which streams share a socket (nginx logs the
// connection serial of every request), which responses forbid reuse, a
// peer that drops an idle kept-alive socket, and streams of other loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/net/connection_pool.h"
#include "tests/platform/net/stream_test_support.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"

namespace platform::net {
namespace {

using courier::testing::NginxServer;
using courier::testing::rawHttpResponse;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;
using testing::makeRequest;
using testing::runStream;

class StreamKeepAlive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    nginx_ = NginxServer::start({}, &error).release();
    ASSERT_TRUE(nginx_) << error;
    nginx_->writeDocument("small.txt", "small body\n");
    scripted_ = ScriptedServer::start(&error).release();
    ASSERT_TRUE(scripted_) << error;
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete scripted_;
    nginx_ = nullptr;
    scripted_ = nullptr;
  }

  struct Get {
    std::shared_ptr<ReadStream> stream;
    testing::StreamRun run;
  };
  static Get get(const std::string& url, std::optional<int> streamId, bool persistent = true) {
    auto stream = ReadStream::create(makeRequest(url));
    stream->setAttemptPersistentConnection(persistent);
    if (streamId) stream->setProperty("StreamID", *streamId);
    auto run = runStream(stream);
    EXPECT_FALSE(run.error) << url << ": " << testing::describe(run.error);
    return {stream, run};
  }

  static NginxServer* nginx_;
  static ScriptedServer* scripted_;
};
NginxServer* StreamKeepAlive::nginx_ = nullptr;
ScriptedServer* StreamKeepAlive::scripted_ = nullptr;

TEST_F(StreamKeepAlive, SocketGoesOnlyToAMatchingStream) {
  struct Case {
    const char* name;
    std::optional<int> firstId;
    bool firstPersistent;
    bool closeFirst;
    std::optional<int> secondId;
    bool secondPersistent;
    bool shared;
  } cases[] = {
      {"same stream id", 1, true, false, 1, true, true},
      {"no stream id on either", std::nullopt, true, false, std::nullopt, true, true},
      {"another stream id", 1, true, false, 2, true, false},
      {"first not persistent", 1, false, false, 1, true, false},
      {"second not persistent", 1, true, false, 1, false, false},
      {"first closed before", 1, true, true, 1, true, false},
  };
  std::string url = nginx_->httpURL("/small.txt");
  for (const auto& c : cases) {
    const std::size_t mark = nginx_->logMark();
    auto first = get(url, c.firstId, c.firstPersistent);
    if (c.closeFirst) first.stream->close();
    auto second = get(url, c.secondId, c.secondPersistent);
    EXPECT_EQ(second.run.body, "small body\n") << c.name;
    auto connections = nginx_->connectionsSince(mark);
    ASSERT_EQ(connections.size(), 2u) << c.name;
    EXPECT_EQ(connections[0] == connections[1], c.shared) << c.name;
    EXPECT_EQ(second.run.reused, c.shared) << c.name;
    EXPECT_FALSE(first.run.reused) << c.name;
  }
}

TEST_F(StreamKeepAlive, ChainOfStreamsHandsTheSocketOn) {
  // The engine's order: open the next stream, then close the one before.
  std::string url = nginx_->httpURL("/small.txt");
  const std::size_t mark = nginx_->logMark();
  auto previous = get(url, 42);
  for (int i = 0; i < 5; ++i) {
    auto next = get(url, 42);
    EXPECT_TRUE(next.run.reused) << i;
    previous.stream->close();
    previous = next;
  }
  auto connections = nginx_->connectionsSince(mark);
  ASSERT_EQ(connections.size(), 6u);
  for (std::size_t i = 1; i < connections.size(); ++i) EXPECT_EQ(connections[i], connections[0]);
  previous.stream->close();
}

TEST_F(StreamKeepAlive, ResponsesThatForbidReuseCloseTheSocket) {
  struct Case {
    const char* name;
    std::string response;
  } cases[] = {
      {"connection close", rawHttpResponse(200, {{"Connection", "close"}}, "bye")},
      {"http/1.0 without keep-alive", rawHttpResponse(200, {}, "old", "HTTP/1.0")},
      {"close delimited", "HTTP/1.1 200 OK\r\n\r\nto the end"},
  };
  for (const auto& c : cases) {
    std::string path = std::string("/noreuse/") + std::to_string(&c - cases);
    scripted_->setRoute(path, {ScriptStep::send(c.response), ScriptStep::close()});
    std::size_t before = scripted_->capturedRequests().size();
    auto first = get(scripted_->url(path), 9);
    auto second = get(scripted_->url(path), 9);
    EXPECT_FALSE(second.run.reused) << c.name;
    auto captured = scripted_->waitForCapturedRequests(before + 2);
    ASSERT_EQ(captured.size(), before + 2) << c.name;
    EXPECT_NE(captured[before].connection, captured[before + 1].connection) << c.name;
  }
  scripted_->setRoute("/keep", {ScriptStep::send(rawHttpResponse(200, {}, "kept"))});
  auto first = get(scripted_->url("/keep"), 10);
  auto second = get(scripted_->url("/keep"), 10);
  EXPECT_TRUE(second.run.reused);
}

TEST_F(StreamKeepAlive, PeerThatDroppedTheIdleSocketGivesConnectionLost) {
  struct Case {
    const char* name;
    std::vector<ScriptStep> steps;
    double idleWait;  // real seconds the socket sits parked
  } cases[] = {
      // Announces a reusable connection, then hangs up at once.
      {"hangs up after answering", {ScriptStep::send(rawHttpResponse(200, {}, "once")), ScriptStep::close()}, 0.0},
      // Keeps the socket a moment, then drops it as an idle-timeout would.
      {"drops the idle socket later",
       {ScriptStep::send(rawHttpResponse(200, {}, "once")), ScriptStep::closeWhenIdle(0.02)}, 0.3},
  };
  for (const auto& c : cases) {
    std::string path = std::string("/drop/") + std::to_string(&c - cases);
    int id = 77 + static_cast<int>(&c - cases);
    scripted_->setRoute(path, c.steps);
    auto first = get(scripted_->url(path), id);
    EXPECT_EQ(first.run.body, "once") << c.name;
    if (c.idleWait > 0) threads::RunLoop::current().runUntil([] { return false; }, c.idleWait);

    auto second = ReadStream::create(makeRequest(scripted_->url(path)));
    second->setAttemptPersistentConnection(true);
    second->setProperty("StreamID", id);
    auto run = runStream(second);
    EXPECT_TRUE(run.reused) << c.name;
    ASSERT_TRUE(run.error) << c.name;
    bool lost = run.error->domain() == kNetworkErrorDomain && run.error->code() == kNetworkErrorConnectionLost;
    bool brokenPipe = run.error->domain() == kPOSIXErrorDomain && run.error->code() == kPOSIXErrorBrokenPipe;
    EXPECT_TRUE(lost || brokenPipe) << c.name << ": " << run.error->description();

    // The dead socket is gone: the retry gets a fresh connection.
    auto third = get(scripted_->url(path), id);
    EXPECT_FALSE(third.run.reused) << c.name;
    EXPECT_EQ(third.run.body, "once") << c.name;
  }
}

// The next stream on a kept connection reads into the previous head's
// memory once nobody holds that head: no field of an earlier (longer, or
// interim) head may show in a later one, and a head still held elsewhere
// must stay as it was.
TEST_F(StreamKeepAlive, NextResponseOnTheConnectionShowsOnlyItsOwnHead) {
  scripted_->setRoute("/heads/first",
                      {ScriptStep::send("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" +
                                        rawHttpResponse(200, {{"X-First", std::string(400, 'f')}, {"Set-Cookie", "a=1"}},
                                                        "first"))});
  scripted_->setRoute("/heads/second", {ScriptStep::send(rawHttpResponse(201, {{"X-Second", "s"}}, "second"))});
  scripted_->setRoute("/heads/third", {ScriptStep::send(rawHttpResponse(202, {}, "third"))});
  auto fieldsOf = [](const HttpMessage& head) {
    std::vector<std::string> names;
    for (const auto field : head.headerFields()) names.emplace_back(field.name);
    return names;
  };
  auto first = get(scripted_->url("/heads/first"), 880);
  ASSERT_TRUE(first.run.response);
  const std::vector<std::string> firstNames = fieldsOf(*first.run.response);
  EXPECT_EQ(firstNames, (std::vector<std::string>{"X-First", "Set-Cookie", "Content-Length"}));

  // The first head is still held (by its stream and here) while the second
  // response is read.
  auto second = get(scripted_->url("/heads/second"), 880);
  EXPECT_TRUE(second.run.reused);
  ASSERT_TRUE(second.run.response);
  EXPECT_EQ(fieldsOf(*second.run.response), (std::vector<std::string>{"X-Second", "Content-Length"}));
  EXPECT_EQ(fieldsOf(*first.run.response), firstNames);
  EXPECT_EQ(first.run.response->responseStatusCode(), 200);
  EXPECT_EQ(first.run.response->headerFieldValue("X-First"), std::string(400, 'f'));
  first.stream->close();
  first = {};

  // The engine's order: the next stream opens, then the previous one goes,
  // before the answer arrives; its head's memory is read into again.
  auto third = ReadStream::create(makeRequest(scripted_->url("/heads/third")));
  third->setAttemptPersistentConnection(true);
  third->setProperty("StreamID", 880);
  auto run = runStream(third, 1 << 20, 60.0, [&] {
    second.stream->close();
    second = {};
  });
  EXPECT_TRUE(run.reused);
  EXPECT_EQ(run.body, "third");
  ASSERT_TRUE(run.response);
  EXPECT_EQ(run.response->responseStatusLine(), "HTTP/1.1 202 Scripted");
  EXPECT_EQ(fieldsOf(*run.response), (std::vector<std::string>{"Content-Length"}));
  EXPECT_FALSE(run.response->headerFieldValue("X-Second"));
  EXPECT_FALSE(run.response->headerFieldValue("X-Interim"));
  third->close();
}

// A socket parked by a stream of one run loop, taken by a stream of another
// thread's loop (as a synchronous request does), then back again after that
// thread and its loop are gone.
TEST_F(StreamKeepAlive, ParkedSocketServesStreamsOfOtherLoops) {
  std::string url = nginx_->httpURL("/small.txt");
  const std::size_t mark = nginx_->logMark();
  auto first = get(url, 610);
  Get second;
  std::thread([&] { second = get(url, 610); }).join();
  EXPECT_TRUE(second.run.reused);
  EXPECT_EQ(second.run.body, "small body\n");
  first.stream->close();
  auto third = get(url, 610);
  EXPECT_TRUE(third.run.reused);
  EXPECT_EQ(third.run.body, "small body\n");
  auto connections = nginx_->connectionsSince(mark);
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_EQ(connections[1], connections[0]);
  EXPECT_EQ(connections[2], connections[0]);
  second.stream->close();
  third.stream->close();
}

// A stream taken on for the next request on its kept connection: nothing of
// the exchange before (head, body, bytes sent, events) may show in the next.
TEST_F(StreamKeepAlive, AReusedStreamCarriesNothingOfTheExchangeBefore) {
  scripted_->setRoute("/again/first",
                      {ScriptStep::send("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" +
                                        rawHttpResponse(200, {{"X-First", std::string(300, 'f')}}, "first body"))});
  scripted_->setRoute("/again/second", {ScriptStep::send(rawHttpResponse(201, {{"X-Second", "s"}}, "second"))});
  scripted_->setRoute("/again/cut", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart"),
                                     ScriptStep::close()});
  auto& loop = threads::RunLoop::current();
  const std::string mode(threads::kDefaultRunLoopMode);
  auto post = makeRequest(scripted_->url("/again/first"), "POST");
  post->setBody("0123456789");
  auto stream = ReadStream::create(post);
  stream->setAttemptPersistentConnection(true);
  stream->setProperty("StreamID", 881);
  const auto first = runStream(stream, 1 << 20, 60.0, {}, true);
  ASSERT_TRUE(first.ended) << testing::describe(first.error);
  EXPECT_EQ(first.body, "first body");
  EXPECT_EQ(first.bytesWritten, 10);

  auto next = makeRequest(scripted_->url("/again/second"));
  // Refused while the stream is not its caller's alone to take on.
  stream->setClient(kStreamEventEndEncountered, [](ReadStream&, StreamEvent) {});
  EXPECT_FALSE(stream->reuseForNextRequest(next, nullptr, loop, mode)) << "a client is set";
  stream->setClient(0, nullptr);
  stream->scheduleInRunLoop(loop, "another mode");
  EXPECT_FALSE(stream->reuseForNextRequest(next, nullptr, loop, mode)) << "scheduled in another mode too";
  stream->unscheduleFromRunLoop(loop, "another mode");
  EXPECT_FALSE(stream->reuseForNextRequest(next, nullptr, loop, "a mode it is not in"));

  ASSERT_TRUE(stream->reuseForNextRequest(next, nullptr, loop, mode));
  EXPECT_EQ(stream->status(), StreamStatus::kNotOpen);
  EXPECT_FALSE(stream->responseHeader());
  EXPECT_EQ(stream->bytesWritten(), 0);
  EXPECT_FALSE(stream->reusedConnection());
  EXPECT_EQ(stream->property("StreamID"), base::Value(881));
  const auto second = runStream(stream, 1 << 20, 60.0, {}, true);
  ASSERT_TRUE(second.ended) << testing::describe(second.error);
  EXPECT_TRUE(second.reused);
  EXPECT_EQ(second.body, "second");
  EXPECT_EQ(second.bytesWritten, 0);
  EXPECT_EQ(second.events.back(), kStreamEventEndEncountered);
  EXPECT_EQ(std::count(second.events.begin(), second.events.end(), kStreamEventEndEncountered), 1);
  ASSERT_TRUE(second.response);
  EXPECT_EQ(second.response->responseStatusCode(), 201);
  EXPECT_FALSE(second.response->headerFieldValue("X-First"));
  EXPECT_FALSE(second.response->headerFieldValue("X-Interim"));
  // The first head, still held here, is as it was.
  ASSERT_TRUE(first.response);
  EXPECT_EQ(first.response->responseStatusCode(), 200);
  EXPECT_EQ(first.response->headerFieldValue("X-First"), std::string(300, 'f'));
  auto requests = scripted_->waitForCapturedRequests(2, 10);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].connection, requests.back().connection);

  // A third exchange that fails reports its own error; a failed stream, and
  // one whose socket was not kept, cannot be taken on again.
  ASSERT_TRUE(stream->reuseForNextRequest(makeRequest(scripted_->url("/again/cut")), nullptr, loop, mode));
  const auto third = runStream(stream, 1 << 20, 60.0, {}, true);
  EXPECT_TRUE(third.error);
  EXPECT_EQ(third.body, "part");
  EXPECT_FALSE(stream->reuseForNextRequest(next, nullptr, loop, mode));
  stream->close();
  auto unkept = get(scripted_->url("/again/second"), 882, false);
  EXPECT_FALSE(unkept.stream->reuseForNextRequest(next, nullptr, loop, mode));
}

TEST_F(StreamKeepAlive, ClosingOrDroppingTheOwnerClosesTheParkedSocket) {
  std::size_t before = ConnectionPool::shared().parkedCount();
  auto first = get(nginx_->httpURL("/small.txt"), 500);
  EXPECT_EQ(ConnectionPool::shared().parkedCount(), before + 1);
  first.stream->close();
  EXPECT_EQ(ConnectionPool::shared().parkedCount(), before);
  auto second = get(nginx_->httpURL("/small.txt"), 501);
  EXPECT_EQ(ConnectionPool::shared().parkedCount(), before + 1);
  second.stream.reset();
  EXPECT_EQ(ConnectionPool::shared().parkedCount(), before);
}

}  // namespace
}  // namespace platform::net
