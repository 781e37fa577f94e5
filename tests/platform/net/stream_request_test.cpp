// What the read stream puts on the wire, captured by the scripted peer.

#include <gtest/gtest.h>

#include "platform/net/input_stream.h"
#include "tests/platform/net/stream_test_support.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

using courier::testing::rawHttpResponse;
using courier::testing::ScriptStep;
using testing::makeRequest;
using testing::runStream;

class StreamRequest : public testing::ScriptedPeerTest {
 protected:
  static void SetUpTestSuite() {
    ScriptedPeerTest::SetUpTestSuite();
    if (server_) server_->setRoute("*", {ScriptStep::send(rawHttpResponse(200, {}, "ok"))});
  }
  // Sends `request` (with an optional body stream) and returns the raw bytes
  // the server received.
  static std::string wireOf(const std::shared_ptr<HttpMessage>& request, std::shared_ptr<InputStream> body = nullptr,
                            testing::StreamRun* outcome = nullptr) {
    std::size_t before = server_->capturedRequests().size();
    auto stream = body ? ReadStream::createWithBodyStream(request, body) : ReadStream::create(request);
    auto run = runStream(stream);
    if (outcome) *outcome = run;
    if (run.error) return "error: " + run.error->description();
    auto captured = server_->waitForCapturedRequests(before + 1);
    return captured.size() > before ? captured.back().raw : std::string("nothing captured");
  }
};

TEST_F(StreamRequest, SendsOnlyHostBesideTheCallersHeaders) {
  auto request = makeRequest("http://user:pass@127.0.0.1:" + std::to_string(server_->port()) + "/p/a%20th?x=1&y=2#f");
  request->setHeaderFieldValue("User-Agent", "courier-test");
  request->setHeaderFieldValue("Accept-Encoding", "gzip");
  request->setHeaderFieldValue("Proxy-Authorization", "Basic c2VjcmV0");  // no proxy: never sent
  EXPECT_EQ(wireOf(request), "GET /p/a%20th?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                                 "\r\nUser-Agent: courier-test\r\nAccept-Encoding: gzip\r\n\r\n");
}

TEST_F(StreamRequest, SendsBodiesWithTheirFraming) {
  std::string url = server_->url("/upload");
  courier::testing::TempDir dir;
  std::string fileBody(200 * 1024, 'z');
  std::string path = dir.writeFile("body.bin", fileBody);

  struct Case {
    const char* name;
    std::shared_ptr<HttpMessage> request;
    std::shared_ptr<InputStream> body;
    std::string expectedTail;  // what follows the head's fields
    std::int64_t bodyBytes;
  };
  auto withLength = [&](const std::string& method, const std::string& length) {
    auto request = makeRequest(url, method);
    request->setHeaderFieldValue("Content-Length", length);
    return request;
  };
  auto inMemory = makeRequest(url, "PUT");
  inMemory->setBody("in memory");
  std::vector<Case> cases = {
      {"in-memory body gets its length", inMemory, nullptr, "Content-Length: 9\r\n\r\nin memory", 9},
      {"stream with length", withLength("POST", "10"), InputStream::withData("0123456789"),
       "Content-Length: 10\r\n\r\n0123456789", 10},
      {"stream without length is chunked", makeRequest(url, "POST"), InputStream::withData("abc"),
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 3},
      {"file stream", withLength("POST", std::to_string(fileBody.size())), InputStream::withFile(path),
       "Content-Length: " + std::to_string(fileBody.size()) + "\r\n\r\n" + fileBody,
       static_cast<std::int64_t>(fileBody.size())},
  };
  for (auto& c : cases) {
    testing::StreamRun run;
    std::string wire = wireOf(c.request, c.body, &run);
    ASSERT_GE(wire.size(), c.expectedTail.size()) << c.name << ": " << wire.substr(0, 200);
    EXPECT_TRUE(wire.compare(wire.size() - c.expectedTail.size(), std::string::npos, c.expectedTail) == 0)
        << c.name << ": " << wire.substr(0, 300);
    EXPECT_EQ(run.bytesWritten, c.bodyBytes) << c.name;
  }
}

TEST_F(StreamRequest, BodyThatDisagreesWithItsLengthFails) {
  struct Case {
    const char* name;
    std::string version;
    std::string length;  // empty: none
    std::string body;
    std::int64_t code;
  } cases[] = {
      {"shorter", "HTTP/1.1", "10", "abc", kHttpErrorBodyLengthMismatch},
      {"longer", "HTTP/1.1", "2", "abcdef", kHttpErrorBodyLengthMismatch},
      {"not a number", "HTTP/1.1", "lots", "abc", kHttpErrorBodyLengthMismatch},
      {"1.0 stream without length", "HTTP/1.0", "", "abc", kHttpErrorBodyNeedsLength},
  };
  for (const auto& c : cases) {
    auto request = makeRequest(server_->url("/mismatch"), "POST", c.version);
    if (!c.length.empty()) request->setHeaderFieldValue("Content-Length", c.length);
    auto run = runStream(ReadStream::createWithBodyStream(request, InputStream::withData(c.body)));
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->domain(), kHttpStreamErrorDomain) << c.name;
    EXPECT_EQ(run.error->code(), c.code) << c.name;
  }
}

TEST_F(StreamRequest, BodyStreamThatCannotOpenFails) {
  auto request = makeRequest(server_->url("/missing-file"), "POST");
  request->setHeaderFieldValue("Content-Length", "5");
  auto run = runStream(ReadStream::createWithBodyStream(request, InputStream::withFile("/nonexistent/body")));
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->code(), kHttpErrorBodyStreamFailed);
  ASSERT_TRUE(run.error->underlyingError());
  EXPECT_EQ(run.error->underlyingError()->code(), ENOENT);
}

TEST_F(StreamRequest, EarlyAnswerStopsAnUploadTheServerWillNotRead) {
  // Refuses at once and never reads the body: waiting for room to send the
  // rest would hang.
  server_->setRoute("/refuse", {ScriptStep::dontReadBody(),
                                ScriptStep::send(rawHttpResponse(413, {{"Connection", "close"}}, "too large")),
                                ScriptStep::sleep(3), ScriptStep::close()});
  const std::size_t size = 16 * 1024 * 1024;
  auto request = makeRequest(server_->url("/refuse"), "POST");
  request->setHeaderFieldValue("Content-Length", std::to_string(size));
  auto stream = ReadStream::createWithBodyStream(request, InputStream::withData(std::string(size, 'u')));
  stream->setAttemptPersistentConnection(true);
  auto run = runStream(stream);
  EXPECT_FALSE(run.error) << testing::describe(run.error);
  ASSERT_TRUE(run.response);
  EXPECT_EQ(run.response->responseStatusCode(), 413);
  EXPECT_EQ(run.body, "too large");
  EXPECT_LT(run.bytesWritten, static_cast<std::int64_t>(size));
}

TEST_F(StreamRequest, PropertiesAreFixedOnceOpened) {
  auto stream = ReadStream::create(makeRequest(server_->url("/props")));
  EXPECT_TRUE(stream->setProperty("StreamID", 7));
  EXPECT_TRUE(stream->setAttemptPersistentConnection(true));
  auto run = runStream(stream);
  EXPECT_FALSE(run.error) << testing::describe(run.error);
  EXPECT_FALSE(stream->setProperty("StreamID", 8));
  EXPECT_FALSE(stream->setTLSSettings({}));
  EXPECT_EQ(stream->property("StreamID").intValue(), 7);
  EXPECT_TRUE(stream->property("Unset").isNull());
  EXPECT_FALSE(stream->open());  // once only
  stream->close();
  EXPECT_EQ(stream->status(), StreamStatus::kClosed);
  // Settings never given read as their defaults; given ones as given.
  EXPECT_EQ(stream->tlsSettings(), TLSSettings{});
  EXPECT_EQ(stream->httpProxy(), HttpProxySettings{});
  EXPECT_EQ(stream->socksProxy(), SocksProxySettings{});
  EXPECT_EQ(stream->negotiatedTLSProtocol(), "");
  auto configured = ReadStream::create(makeRequest(server_->url("/unopened")));
  TLSSettings tls;
  tls.peerName = "peer.example";
  HttpProxySettings proxy{"proxy.example", 3128, "", 0};
  SocksProxySettings socks;
  socks.host = "socks.example";
  socks.port = 1080;
  EXPECT_TRUE(configured->setTLSSettings(tls));
  EXPECT_TRUE(configured->setHttpProxy(proxy));
  EXPECT_TRUE(configured->setSocksProxy(socks));
  EXPECT_EQ(configured->tlsSettings(), tls);
  EXPECT_EQ(configured->httpProxy(), proxy);
  EXPECT_EQ(configured->socksProxy(), socks);
}

}  // namespace
}  // namespace platform::net
