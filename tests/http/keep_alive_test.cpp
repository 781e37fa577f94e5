// Kept-alive connections: reuse seen by nginx and by the scripted server,
// the "Keep-Alive" header rules, and the silent retry when the peer dropped
// an idle connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "http/nk_connection_pool.h"
#include "platform/net/stream_error.h"
#include "tests/http/engine_test_support.h"

namespace courier::http::testing {
namespace {

using courier::testing::rawHttpResponse;

std::shared_ptr<NKHTTPRequest> getSync(const std::string& address) {
  auto request = NKHTTPRequest::requestWithURL(url(address));
  request->startSynchronous();
  return request;
}

TEST_F(EngineTest, SuccessiveGetsShareOneNginxConnection) {
  const std::size_t mark = nginx().logMark();
  auto first = getSync(nginx().httpURL("/data.bin"));
  auto second = getSync(nginx().httpURL("/data.bin"));
  ASSERT_FALSE(first->error());
  ASSERT_FALSE(second->error());
  EXPECT_EQ(first->connectionID(), second->connectionID());
  EXPECT_NE(0, first->connectionID());
  auto connections = nginx().connectionsSince(mark);
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[0], connections[1]) << "nginx served both on one connection";

  // A POST never asks for a kept-alive connection; the next GET starts a new one.
  auto post = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/missing")));
  post->setRequestMethod("POST");
  EXPECT_FALSE(post->shouldAttemptPersistentConnection());
}

// The second request on a kept connection runs on the stream the first one
// left there: it sees its own head, body, counts and outcome only.
TEST_F(EngineTest, TheNextRequestOnAKeptConnectionSeesNothingOfTheOneBefore) {
  scripted().setRoute("/kept/first", {ScriptStep::send(rawHttpResponse(404, {{"X-First", "1"}, {"Set-Cookie", "first=1"}},
                                                                      std::string(700, 'f')))});
  scripted().setRoute("/kept/second", {ScriptStep::send(rawHttpResponse(200, {{"X-Second", "2"}}, "second"))});
  auto first = NKHTTPRequest::requestWithURL(url(scripted().url("/kept/first")));
  first->setRequestMethod("PUT");
  first->appendPostData("0123456789");
  first->setShouldAttemptPersistentConnection(true);
  first->startSynchronous();
  ASSERT_FALSE(first->error());
  ASSERT_EQ(first->responseStatusCode(), 404);
  EXPECT_EQ(first->totalBytesSent(), 10u);
  auto second = getSync(scripted().url("/kept/second"));
  ASSERT_FALSE(second->error());
  EXPECT_EQ(second->connectionID(), first->connectionID());
  auto requests = captured(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_EQ(second->responseStatusCode(), 200);
  EXPECT_EQ(second->responseString(), "second");
  EXPECT_EQ(second->contentLength(), 6u);
  EXPECT_EQ(second->totalBytesRead(), 6u);
  EXPECT_EQ(second->totalBytesSent(), 0u);
  auto headers = second->responseHeaders();
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->count("X-First"), 0u);
  EXPECT_EQ(headers->count("Set-Cookie"), 0u);
  EXPECT_EQ(headers->count("X-Second"), 1u);
  // The first request's answer stays its own.
  EXPECT_EQ(first->responseString(), std::string(700, 'f'));
  EXPECT_EQ(first->responseHeaders()->count("X-First"), 1u);

  // The connection's status timer now watches a third request: one that
  // gets no answer times out.
  scripted().setRoute("/kept/slow", {ScriptStep::sleep(3), ScriptStep::send(rawHttpResponse(200, {}, "late"))});
  auto third = NKHTTPRequest::requestWithURL(url(scripted().url("/kept/slow")));
  third->setTimeOutSeconds(0.5);
  third->startSynchronous();
  ASSERT_TRUE(third->error());
  EXPECT_EQ(third->error()->code(), NKRequestTimedOutErrorType);
  requests = captured(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].connection, requests[0].connection);
}

struct KeepAliveCase {
  const char* name;
  std::string response;
  bool reused;
};

class KeepAliveHeaderTest : public EngineTest, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAliveHeaderTest, DecidesWhetherTheConnectionIsUsedAgain) {
  const KeepAliveCase& c = GetParam();
  scripted().setRoute("/ka", {ScriptStep::send(c.response)});
  auto first = getSync(scripted().url("/ka"));
  ASSERT_FALSE(first->error());
  auto second = getSync(scripted().url("/ka"));
  ASSERT_FALSE(second->error());
  auto requests = captured(2);
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(c.reused, requests[0].connection == requests[1].connection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepAliveHeaderTest,
    ::testing::Values(
        KeepAliveCase{"NoHeaderHttp11", rawHttpResponse(200, {}, "x"), true},
        KeepAliveCase{"TimeoutThenLargeMax", rawHttpResponse(200, {{"Keep-Alive", "timeout=5, max=100"}}, "x"), true},
        KeepAliveCase{"MaxOfFive", rawHttpResponse(200, {{"Keep-Alive", "timeout=5, max=5"}}, "x"), false},
        // The time-out is read only when it comes first: here it stays 0 and
        // the connection expires at once.
        KeepAliveCase{"MaxBeforeTimeout", rawHttpResponse(200, {{"Keep-Alive", "max=100, timeout=5"}}, "x"), false},
        KeepAliveCase{"ConnectionClose", rawHttpResponse(200, {{"Connection", "close"}}, "x"), false},
        KeepAliveCase{"Http10WithoutKeepAlive", rawHttpResponse(200, {}, "x", "HTTP/1.0"), false},
        KeepAliveCase{"Http10WithKeepAlive", rawHttpResponse(200, {{"Connection", "keep-alive"}}, "x", "HTTP/1.0"),
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DroppedIdleConnectionIsRetriedOnceSilently) {
  scripted().setRoute("/idle", {ScriptStep::send(rawHttpResponse(200, {}, "fresh")), ScriptStep::closeWhenIdle(0.1)});
  auto first = getSync(scripted().url("/idle"));
  ASSERT_FALSE(first->error());
  int firstConnection = first->connectionID();
  auto requests = captured(1);
  ASSERT_EQ(1u, requests.size());
  // The server drops the parked connection.
  ASSERT_TRUE(scripted().waitForConnectionEnd(requests[0].connection));

  auto delegate = std::make_shared<RecordingDelegate>();
  auto second = NKHTTPRequest::requestWithURL(url(scripted().url("/idle")));
  second->setDelegate(delegate);
  second->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(second));
  drainMain();
  ASSERT_FALSE(second->error()) << second->error()->description();
  EXPECT_EQ("fresh", second->responseString());
  EXPECT_EQ(1, second->retryCount());
  EXPECT_EQ(0, delegate->count("delegate:failed"));
  EXPECT_EQ(1, delegate->count("delegate:finished"));
  EXPECT_NE(firstConnection, second->connectionID()) << "the dropped connection's record was abandoned";
  requests = captured(2);
  ASSERT_EQ(2u, requests.size());
  EXPECT_NE(requests[0].connection, requests[1].connection);
}

TEST_F(EngineTest, ADroppedConnectionOnTheRetryFails) {
  // Every answer drops the connection before a response head: one retry,
  // then a connection failure.
  scripted().setRoute("/drop", {ScriptStep::close()});
  auto delegate = std::make_shared<RecordingDelegate>();
  auto request = NKHTTPRequest::requestWithURL(url(scripted().url("/drop")));
  request->setShouldAttemptPersistentConnection(false);  // no parked connection of an earlier test
  request->setDelegate(delegate);
  request->startAsynchronous();
  ASSERT_TRUE(runUntilFinished(request));
  drainMain();
  ASSERT_TRUE(request->error());
  EXPECT_EQ(NKConnectionFailureErrorType, request->error()->code());
  ASSERT_TRUE(request->error()->underlyingError());
  EXPECT_EQ(platform::net::kNetworkErrorConnectionLost, request->error()->underlyingError()->code())
      << request->error()->underlyingError()->description();
  EXPECT_EQ(1, request->retryCount());
  EXPECT_EQ(1, delegate->count("delegate:failed"));
  EXPECT_EQ(2u, captured(2).size());
}

}  // namespace
}  // namespace courier::http::testing

namespace courier::http::testing {
namespace {

TEST_F(EngineTest, ParallelRequestsKeepTheirConnections) {
  const std::size_t mark = nginx().logMark();
  std::vector<std::shared_ptr<NKHTTPRequest>> requests;
  for (int i = 0; i < 200; ++i) {
    auto request = NKHTTPRequest::requestWithURL(url(nginx().httpURL("/data.bin")));
    requests.push_back(request);
    request->startAsynchronous();
  }
  for (auto& request : requests) ASSERT_TRUE(runUntilFinished(request));
  auto connections = nginx().connectionsSince(mark);
  ASSERT_EQ(connections.size(), 200u);
  std::set<long> distinct(connections.begin(), connections.end());
  EXPECT_LE(distinct.size(), 8u) << "four at a time, each on a kept-alive connection";
}

}  // namespace
}  // namespace courier::http::testing
