// The web view's default loader against a real server on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "controls_fixture.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/web/url_connection_web_page_loader.h"
#include "platform/ui/content_views/web/web_view.h"
#include "tests/support/free_port.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

// Records how a load ended as the view's delegate reports it. The fields are plain and outlive a
// single load, so a test that loads more than once must reset `finished` and `failures` itself
// before each load.
class DoneRecorder : public WebViewDelegate {
 public:
  bool finished = false;
  // A count rather than a flag, so a test can demand exactly one failure per load: a second report
  // for the same load shows up as 2.
  int failures = 0;
  // Only a failure sets this, and nothing clears it, so read it only after checking that
  // `failures` went up.
  std::optional<base::Error> error;
  void webViewDidFinishLoad(WebView&) override { finished = true; }
  void webViewDidFailLoadWithError(WebView&, const base::Error& e) override {
    ++failures;
    error = e;
  }
};

class WebViewOverHttpTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // Sends the view's loads through the URL connection loader, so these tests reach the real
    // servers they start on loopback.
    setWebPageLoaderFactory([] { return std::make_unique<URLConnectionWebPageLoader>(); });
    web_ = View::create<WebView>({{0, 64}, {320, 504}});
    root_->addSubview(web_);
    // The fixture keeps its own reference to the recorder, so it stays alive for every load a test
    // starts.
    recorder_ = std::make_shared<DoneRecorder>();
    web_->setDelegate(recorder_);
  }
  // The scripted server takes its time over a page of megabytes, the more
  // so under a sanitizer on a loaded machine.
  bool waitForOutcome() {
    // Stops on either outcome, so callers must still check which one it was. It returns false
    // after 120 seconds without one, and tests assert on that, so a hung load fails the test
    // instead of leaving stale fields to be read.
    return threads::RunLoop::main().runUntil([&] { return recorder_->finished || recorder_->failures > 0; }, 120);
  }
  std::shared_ptr<WebView> web_;
  std::shared_ptr<DoneRecorder> recorder_;
};

TEST_F(WebViewOverHttpTest, ShowsTheTextOfAServedPage) {
  std::string error;
  // On failure the server comes back empty and `error` says why, which the assertion prints.
  auto nginx = courier::testing::NginxServer::start({}, &error);
  ASSERT_TRUE(nginx) << error;
  nginx->writeDocument("agreement.html",
                       "<html><head><meta charset=\"utf-8\"><title>用户协议</title></head>"
                       "<body><p>第一条</p><p>第二条</p></body></html>");

  web_->loadRequest(nginx->httpURL("/agreement.html"));
  ASSERT_TRUE(waitForOutcome());
  EXPECT_TRUE(recorder_->finished);
  EXPECT_EQ(web_->statusCode(), 200);
  EXPECT_EQ(web_->pageTitle(), "用户协议");
  // Each paragraph becomes one line of the page text, so the two <p> elements read as "第一条\n第二条".
  EXPECT_EQ(web_->pageText(), "第一条\n第二条");
}

// A page beyond the loader's cap used to show its first 8 MB as if they
// were the whole page; it fails, whether its length is announced or not.
TEST_F(WebViewOverHttpTest, RefusesAPageOverTheCap) {
  std::string error;
  auto server = courier::testing::ScriptedServer::start(&error);
  ASSERT_TRUE(server) << error;
  std::string page = "<html><body>";
  while (page.size() <= URLConnectionWebPageLoader::kMaximumPageBytes) page += "<p>第一条 本协议条款的内容。</p>\n";
  page += "</body></html>";
  server->setRoute("/announced.html",
                   {courier::testing::ScriptStep::send(courier::testing::rawHttpResponse(
                       200, {{"Content-Type", "text/html; charset=utf-8"}}, page))});
  // This route sends no Content-Length: the body ends only when the connection closes, so the
  // loader has to count bytes as they arrive.
  server->setRoute("/unannounced.html",
                   {courier::testing::ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                       "Connection: close\r\n\r\n" + page),
                    courier::testing::ScriptStep::close()});
  // The same view and recorder serve both paths, which is why both counters are cleared first.
  for (const char* path : {"/announced.html", "/unannounced.html"}) {
    recorder_->finished = false;
    recorder_->failures = 0;
    web_->loadRequest(server->url(path));
    ASSERT_TRUE(waitForOutcome()) << path;
    EXPECT_FALSE(recorder_->finished) << path << ": a cut page was shown as the whole";
    // This is an assert, not an expectation, because the next lines dereference `error`, which
    // only a failure sets.
    ASSERT_EQ(recorder_->failures, 1) << path;
    EXPECT_EQ(recorder_->error->domain(), kWebViewErrorDomain);
    EXPECT_EQ(recorder_->error->code(), kWebViewErrorPageTooLarge);
    EXPECT_FALSE(web_->isLoading());
  }
}

// A loader given a lower limit (a stylesheet, by what is left of the page's
// style budget) stops at it, whether the length is announced or not.
TEST_F(WebViewOverHttpTest, ALoaderStopsAtTheLimitItIsGiven) {
  std::string error;
  auto server = courier::testing::ScriptedServer::start(&error);
  ASSERT_TRUE(server) << error;
  // Thirteen bytes of rule plus 65536 spaces, far past the 1000-byte limit given below.
  const std::string css = ".a{color:red}" + std::string(64 * 1024, ' ');
  server->setRoute("/announced.css", {courier::testing::ScriptStep::send(courier::testing::rawHttpResponse(
                                         200, {{"Content-Type", "text/css"}}, css))});
  server->setRoute("/unannounced.css",
                   {courier::testing::ScriptStep::send("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n"
                                                       "Connection: close\r\n\r\n" + css),
                    courier::testing::ScriptStep::close()});
  for (const char* path : {"/announced.css", "/unannounced.css"}) {
    // A fresh loader for each path, so the limit and any state from the first load do not carry
    // into the second.
    URLConnectionWebPageLoader loader;
    loader.limitBody(1000);
    std::optional<base::Error> failure;
    bool done = false;
    // The completion gets either a response or an error. Past its limit the loader must hand back
    // no response at all, not a cut one.
    loader.load(server->url(path), [&](std::optional<WebPageResponse> response, std::optional<base::Error> e) {
      done = true;
      EXPECT_FALSE(response) << path;
      failure = e;
    });
    // `done` and `failure` are captured by reference; that is sound because the loop is run here
    // until the callback fires, within their scope.
    ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return done; }, 60)) << path;
    ASSERT_TRUE(failure) << path;
    EXPECT_EQ(failure->code(), kWebViewErrorPageTooLarge) << path;
  }
}

TEST_F(WebViewOverHttpTest, ReportsARefusedConnection) {
  // No server is started on this port, so the connection has nothing to reach and the load must
  // fail once and stop loading.
  int port = courier::testing::pickFreePort();
  web_->loadRequest("http://127.0.0.1:" + std::to_string(port) + "/introduce.html");
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(recorder_->failures, 1);
  EXPECT_FALSE(web_->isLoading());
}

}  // namespace
}  // namespace platform::ui
