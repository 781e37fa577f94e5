// URL connections over the read stream: asynchronous delegate callbacks on
// the starting loop, synchronous sends, redirects, idle time-outs (on the
// test clock) and cancellation from another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/net/stream_error.h"
#include "platform/net/url_connection.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"

namespace platform::net {
namespace {

using courier::testing::NginxServer;
using courier::testing::rawHttpResponse;
using courier::testing::ScriptedServer;
using courier::testing::ScriptStep;

class URLConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    courier::testing::NginxOptions options;
    options.serverDirectives =
        "location = /moved { return 301 /doc.json; }\n"
        "location = /see-other { return 303 /doc.json; }\n"
        "location = /loop { return 302 /loop; }\n";
    nginx_ = NginxServer::start(options, &error).release();
    ASSERT_TRUE(nginx_) << error;
    nginx_->writeDocument("doc.json", "{\"parcel\": 1}\n");
    scripted_ = ScriptedServer::start(&error).release();
    ASSERT_TRUE(scripted_) << error;
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete scripted_;
  }
  static URLRequest requestFor(const std::string& url) { return URLRequest(*base::Url::parse(url)); }

  static NginxServer* nginx_;
  static ScriptedServer* scripted_;
};
NginxServer* URLConnectionTest::nginx_ = nullptr;
ScriptedServer* URLConnectionTest::scripted_ = nullptr;

struct Recorder : URLConnectionDelegate {
  std::vector<std::string> calls;
  std::optional<URLResponse> response;
  std::string data;
  std::optional<base::Error> error;
  bool onLoopThread = true;
  threads::RunLoop* loop = &threads::RunLoop::current();

  void note(const std::string& call) {
    calls.push_back(call);
    onLoopThread = onLoopThread && loop->isCurrent();
  }
  void connectionDidReceiveResponse(URLConnection&, const URLResponse& r) override {
    note("response");
    response = r;
  }
  void connectionDidReceiveData(URLConnection&, std::string_view bytes) override {
    if (calls.empty() || calls.back() != "data") note("data");
    data.append(bytes);
  }
  void connectionDidFinishLoading(URLConnection&) override { note("finish"); }
  void connectionDidFailWithError(URLConnection&, const base::Error& e) override {
    note("fail");
    error = e;
  }
  bool done() const { return !calls.empty() && (calls.back() == "finish" || calls.back() == "fail"); }
};

TEST_F(URLConnectionTest, DelegateHearsResponseDataAndFinishOnTheStartingLoop) {
  auto recorder = std::make_shared<Recorder>();
  auto connection = URLConnection::create(requestFor(nginx_->httpURL("/moved")), recorder);
  ASSERT_TRUE(threads::RunLoop::current().runUntil([&] { return recorder->done(); }));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_TRUE(recorder->onLoopThread);
  ASSERT_TRUE(recorder->response);
  EXPECT_EQ(recorder->response->statusCode(), 200);
  EXPECT_EQ(recorder->response->url().path(), "/doc.json");  // after the redirect
  EXPECT_EQ(recorder->response->mimeType(), "application/json");
  // nginx compresses JSON: the length on the wire is not known ahead, the
  // body arrives inflated.
  EXPECT_EQ(recorder->response->valueForHTTPHeaderField("Content-Encoding"), "gzip");
  EXPECT_EQ(recorder->response->expectedContentLength(), -1);
  EXPECT_EQ(recorder->data, "{\"parcel\": 1}\n");
  EXPECT_EQ(connection->originalRequest().url().path(), "/moved");
}

TEST_F(URLConnectionTest, SynchronousSendReturnsTheBodyOrTheError) {
  struct Case {
    const char* name;
    std::string url;
    std::string method;
    bool succeeds;
    int status;
  } cases[] = {
      {"plain get", nginx_->httpURL("/doc.json"), "GET", true, 200},
      {"303 continues as GET", nginx_->httpURL("/see-other"), "POST", true, 200},
      {"missing document", nginx_->httpURL("/absent"), "GET", true, 404},
      {"redirect loop", nginx_->httpURL("/loop"), "GET", false, 0},
      {"nothing listens", "http://127.0.0.1:1/", "GET", false, 0},
  };
  for (const auto& c : cases) {
    auto request = requestFor(c.url);
    request.setHTTPMethod(c.method);
    if (c.method == "POST") request.setHTTPBody("a=1");
    URLResponse response;
    base::Error error;
    auto data = URLConnection::sendSynchronousRequest(request, &response, &error);
    EXPECT_EQ(data.has_value(), c.succeeds) << c.name << ": " << error.description();
    if (!c.succeeds) {
      EXPECT_FALSE(error.domain().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(response.statusCode(), c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(*data, "{\"parcel\": 1}\n") << c.name;
    }
  }
}

TEST_F(URLConnectionTest, BadURLsAndNoNetworkHaveTheirCodes) {
  struct Case {
    const char* url;
    std::int64_t code;
  } cases[] = {
      {"http:///no-host", kNetworkErrorBadURL},
      {"/relative/only", kNetworkErrorBadURL},
      {"ftp://files.example/a", kNetworkErrorUnsupportedURL},
      // TCP to a broadcast address has no route: what an offline machine sees.
      {"http://255.255.255.255/", kNetworkErrorNotConnectedToInternet},
  };
  for (const auto& c : cases) {
    base::Error error;
    EXPECT_FALSE(URLConnection::sendSynchronousRequest(requestFor(c.url), nullptr, &error)) << c.url;
    EXPECT_EQ(error.domain(), kNetworkErrorDomain) << c.url;
    EXPECT_EQ(error.code(), c.code) << c.url << ": " << error.description();
  }
}

TEST_F(URLConnectionTest, SendsTheRequestAsGiven) {
  scripted_->setRoute("/echo", {ScriptStep::send(rawHttpResponse(200, {{"Content-Type", "text/plain; charset=\"UTF-8\""}}, "ok"))});
  auto request = requestFor(scripted_->url("/echo"));
  request.setHTTPMethod("PUT");
  request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  request.addValueForHTTPHeaderField("a", "X-List");
  request.addValueForHTTPHeaderField("b", "x-list");
  request.setHTTPBody("k=v");
  std::size_t before = scripted_->capturedRequests().size();
  URLResponse response;
  auto data = URLConnection::sendSynchronousRequest(request, &response, nullptr);
  ASSERT_TRUE(data);
  EXPECT_EQ(response.textEncodingName(), "utf-8");
  auto captured = scripted_->waitForCapturedRequests(before + 1);
  ASSERT_EQ(captured.size(), before + 1);
  EXPECT_EQ(captured.back().raw, "PUT /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(scripted_->port()) +
                                     "\r\nContent-Type: application/x-www-form-urlencoded\r\nX-List: a, b\r\n"
                                     "Accept-Encoding: gzip, deflate\r\nContent-Length: 3\r\n\r\nk=v");
}

TEST_F(URLConnectionTest, IdleTimeOutFollowsTheTestClock) {
  scripted_->setRoute("/silent", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
                                  ScriptStep::sleep(30)});
  threads::ScopedTestClock clock;
  auto recorder = std::make_shared<Recorder>();
  auto request = requestFor(scripted_->url("/silent"));
  request.setTimeoutInterval(5);
  auto connection = URLConnection::create(request, recorder);
  auto& loop = threads::RunLoop::current();
  ASSERT_TRUE(loop.runUntil([&] { return recorder->data == "abc"; }));
  clock->advance(4.9);
  loop.runUntilIdle();
  EXPECT_FALSE(recorder->done());
  clock->advance(0.2);
  loop.runUntil([&] { return recorder->done(); }, 5);
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain(), kNetworkErrorDomain);
  EXPECT_EQ(recorder->error->code(), kNetworkErrorTimedOut);
}

TEST_F(URLConnectionTest, CancelFromAnotherThreadSilencesTheDelegate) {
  scripted_->setRoute("/slow", {ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"),
                                ScriptStep::drip(std::string(1000, 's'), 0.005, 10)});
  auto recorder = std::make_shared<Recorder>();
  auto connection = URLConnection::create(requestFor(scripted_->url("/slow")), recorder);
  auto& loop = threads::RunLoop::current();
  ASSERT_TRUE(loop.runUntil([&] { return !recorder->data.empty(); }));
  std::thread([connection] { connection->cancel(); }).join();
  std::size_t seen = recorder->calls.size();
  loop.runUntil([] { return false; }, 0.1);
  EXPECT_EQ(recorder->calls.size(), seen);
  EXPECT_FALSE(recorder->done());
  EXPECT_EQ(recorder.use_count(), 1);  // the connection let the delegate go
}

}  // namespace
}  // namespace platform::net
