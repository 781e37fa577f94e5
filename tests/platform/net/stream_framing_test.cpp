// The read stream against a scripted peer: body framing, interim responses,
// and every way a response can be cut short or malformed.

#include <gtest/gtest.h>

#include "tests/platform/net/stream_test_support.h"
#include "tests/support/free_port.h"
#include "tests/support/scripted_server.h"

namespace platform::net {
namespace {

using courier::testing::rawHttpResponse;
using courier::testing::ScriptStep;
using testing::makeRequest;
using testing::runStream;

// Adds nothing to ScriptedPeerTest; the server_ it supplies plays each case's script on that
// case's own path.
class StreamFraming : public testing::ScriptedPeerTest {};

// One well-framed exchange: the peer's script, the request method (HEAD changes whether a body is
// expected), and the status and exact body the stream must deliver.
struct GoodCase {
  const char* name;
  std::vector<ScriptStep> steps;
  const char* method;
  int status;
  std::string body;
};

// Each case must end cleanly with no error and yield exactly the expected body, whatever framing
// the peer used.
TEST_F(StreamFraming, DeliversWellFramedBodies) {
  // A 300 KiB body, larger than any single read, so framing has to hold across many reads.
  std::string big(300 * 1024, 'x');
  // Position i gets 'a' + i % 26 (for example, i = 97 gets 't'), so a dropped, repeated or
  // reordered piece changes the body instead of leaving a run of 'x' that still matches.
  for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  GoodCase cases[] = {
      {"content length", {ScriptStep::send(rawHttpResponse(200, {}, "hello"))}, "GET", 200, "hello"},
      {"chunked",
       {ScriptStep::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")},
       "GET", 200, "hello world"},
      {"close delimited", {ScriptStep::send("HTTP/1.1 200 OK\r\n\r\nuntil the end"), ScriptStep::close()}, "GET", 200,
       "until the end"},
      {"http/1.0 close delimited", {ScriptStep::send("HTTP/1.0 200 OK\r\n\r\nold"), ScriptStep::close()}, "GET", 200,
       "old"},
      {"no body for 204", {ScriptStep::send("HTTP/1.1 204 No Content\r\n\r\n")}, "GET", 204, ""},
      {"no body for 304", {ScriptStep::send("HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n")}, "GET", 304, ""},
      {"no body for HEAD", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n")}, "HEAD", 200, ""},
      {"interim responses skipped",
       {ScriptStep::send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" +
                         rawHttpResponse(201, {}, "made"))},
       "POST", 201, "made"},
      {"slow drip", {ScriptStep::drip(rawHttpResponse(200, {}, "drip by drip"), 0.002, 3)}, "GET", 200, "drip by drip"},
      {"large body read in small pieces", {ScriptStep::send(rawHttpResponse(200, {}, big))}, "GET", 200, big},
  };
  for (const auto& c : cases) {
    // The case's index in the array makes its path, so "/good/3" serves the HTTP/1.0 case and no
    // two cases share a route.
    std::string path = std::string("/good/") + std::to_string(&c - cases);
    server_->setRoute(path, c.steps);
    auto stream = ReadStream::create(makeRequest(server_->url(path), c.method));
    // Reads at most 16 KiB at a time, so the 300 KiB body needs at least 19 reads.
    auto run = runStream(stream, 16 * 1024);
    EXPECT_FALSE(run.error) << c.name << ": " << testing::describe(run.error);
    EXPECT_TRUE(run.ended) << c.name;
    ASSERT_TRUE(run.response) << c.name;
    EXPECT_EQ(run.response->responseStatusCode(), c.status) << c.name;
    // Compared with == instead of EXPECT_EQ so a failure prints only the size, not a 300 KiB body.
    EXPECT_TRUE(run.body == c.body) << c.name << ": got " << run.body.size() << " bytes";
  }
}

// One broken exchange: the peer's script and the error domain and code the stream must report for
// it.
struct BadCase {
  const char* name;
  std::vector<ScriptStep> steps;
  const char* domain;
  std::int64_t code;
};

// A cut-short or malformed response must surface as an error and must never be reported as a
// normal end.
TEST_F(StreamFraming, BrokenResponsesFailNeverEnd) {
  BadCase cases[] = {
      {"closed before status line", {ScriptStep::close()}, kNetworkErrorDomain, kNetworkErrorConnectionLost},
      {"closed inside the head", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Le"), ScriptStep::close()},
       kNetworkErrorDomain, kNetworkErrorBadServerResponse},
      {"truncated length body", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), ScriptStep::close()},
       kHttpStreamErrorDomain, kHttpErrorTruncatedBody},
      {"unterminated chunks",
       {ScriptStep::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"), ScriptStep::close()},
       kHttpStreamErrorDomain, kHttpErrorTruncatedBody},
      {"garbage status line", {ScriptStep::send("SSH-2.0-OpenSSH_9.2\r\n\r\n"), ScriptStep::close()},
       kHttpStreamErrorDomain, kHttpErrorBadStatusLine},
      {"binary garbage", {ScriptStep::send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\n\n", 13))},
       kHttpStreamErrorDomain, kHttpErrorBadStatusLine},
      {"oversized head", {ScriptStep::send("HTTP/1.1 200 OK\r\nX-Fill: " + std::string(100 * 1024, 'f') + "\r\n\r\n")},
       kHttpStreamErrorDomain, kHttpErrorHeaderTooLarge},
      {"negative length", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc")},
       kHttpStreamErrorDomain, kHttpErrorBadContentLength},
      {"non-numeric length", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nabc")},
       kHttpStreamErrorDomain, kHttpErrorBadContentLength},
      {"overflowing chunk size",
       {ScriptStep::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nabc")},
       kHttpStreamErrorDomain, kHttpErrorBadChunk},
      {"chunk without its CRLF",
       {ScriptStep::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n")},
       kHttpStreamErrorDomain, kHttpErrorBadChunk},
  };
  for (const auto& c : cases) {
    // The index picks the route as in the good cases, under "/bad/" so these paths differ from
    // those.
    std::string path = std::string("/bad/") + std::to_string(&c - cases);
    server_->setRoute(path, c.steps);
    auto stream = ReadStream::create(makeRequest(server_->url(path)));
    auto run = runStream(stream);
    EXPECT_FALSE(run.ended) << c.name;
    ASSERT_TRUE(run.error) << c.name;
    EXPECT_EQ(run.error->domain(), c.domain) << c.name << ": " << run.error->description();
    EXPECT_EQ(run.error->code(), c.code) << c.name << ": " << run.error->description();
    // After failing, the stream stays in the error state, and a further read returns -1 instead of
    // data.
    EXPECT_EQ(stream->status(), StreamStatus::kError) << c.name;
    std::uint8_t byte;
    EXPECT_EQ(stream->read(&byte, 1), -1) << c.name;
  }
}

TEST_F(StreamFraming, ConnectionFailuresNameTheirCause) {
  // The test expects this port to have no listener, so the connect fails and the cause arrives in
  // the POSIX domain instead of being wrapped as a network error.
  auto refused = ReadStream::create(makeRequest("http://127.0.0.1:" + std::to_string(courier::testing::pickFreePort()) + "/"));
  auto run = runStream(refused);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->domain(), kPOSIXErrorDomain);
  EXPECT_EQ(run.error->code(), kPOSIXErrorConnectionRefused);

  // Names under .invalid never resolve, so the failure is a lookup failure, reported as
  // cannot-find-host.
  auto unknown = ReadStream::create(makeRequest("http://no-such-host.invalid/"));
  run = runStream(unknown);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->domain(), kNetworkErrorDomain);
  EXPECT_EQ(run.error->code(), kNetworkErrorCannotFindHost);
}

// Only the outcome is checked: a host name instead of a literal address goes through name
// resolution and still reaches the scripted server's port with its body intact.
TEST_F(StreamFraming, ResolvesNamesOffTheLoopThread) {
  server_->setRoute("/named", {ScriptStep::send(rawHttpResponse(200, {}, "by name"))});
  auto stream = ReadStream::create(makeRequest("http://localhost:" + std::to_string(server_->port()) + "/named"));
  auto run = runStream(stream);
  EXPECT_FALSE(run.error) << testing::describe(run.error);
  EXPECT_EQ(run.body, "by name");
}

}  // namespace
}  // namespace platform::net
