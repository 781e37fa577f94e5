#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/web_view.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

struct HtmlCase {
  const char* name;
  const char* html;
  const char* title;
  const char* text;
};

class HtmlTextTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlTextTest, ExtractsTitleAndText) {
  HtmlText page = extractHtmlText(GetParam().html);
  EXPECT_EQ(page.title, GetParam().title);
  EXPECT_EQ(page.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HtmlTextTest,
    ::testing::Values(
        HtmlCase{"plain", "<html><head><title> 功能 介绍 </title></head><body><p>第一段</p><p>第二  段</p></body></html>",
                 "功能 介绍", "第一段\n第二 段"},
        HtmlCase{"scripts_and_comments",
                 "<script>var a = '<p>no</p>';</script><!-- hidden --><style>p{}</style>shown", "", "shown"},
        HtmlCase{"entities", "<div>a &amp; b &lt;c&gt; &#20320;&#x597D; caf&eacute; &bogus; &#1114112;</div>", "",
                 "a & b <c> 你好 caf\xC3\xA9 &bogus;"},
        HtmlCase{"broken_markup", "text <b class=\"x>y\">bold</b> 1 < 2 <unclosed", "", "text bold 1 < 2"},
        HtmlCase{"invalid_utf8", "ok\xff\xfe<br>next", "", "ok\xEF\xBF\xBD\xEF\xBF\xBD\nnext"},
        HtmlCase{"unterminated_script", "before<script>never closed", "", "before"}),
    [](const ::testing::TestParamInfo<HtmlCase>& info) { return std::string(info.param.name); });

TEST(HtmlTextDepthTest, DeeplyNestedPageDoesNotExhaustTheStack) {
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<div><span>";
  html = "top" + html + "deep";
  // The parser may give up on the nesting; what it read comes back, and
  // walking the tree does not recurse.
  EXPECT_TRUE(extractHtmlText(html).text.starts_with("top"));
}

// A loader answering from a table, or failing, on the next turn of the run loop.
class FakeLoader : public WebPageLoader {
 public:
  std::optional<WebPageResponse> response;
  std::optional<base::Error> error;
  std::vector<std::string> requested;
  Completion pending;
  void load(const std::string& url, Completion completion) override {
    requested.push_back(url);
    pending = std::move(completion);
  }
  void cancel() override { pending = nullptr; }
  void finish() {
    if (auto done = std::move(pending)) done(response, error);
  }
};

class Recorder : public WebViewDelegate {
 public:
  bool allow = true;
  std::vector<std::string> events;
  bool webViewShouldStartLoadWithRequest(WebView&, const std::string& url, WebViewNavigationType) override {
    events.push_back("should:" + url);
    return allow;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, const base::Error& e) override {
    events.push_back("fail:" + std::to_string(e.code()));
  }
};

TEST_F(ControlsTest, WebViewLoadsThroughItsLoaderAndKeepsThePageText) {
  auto web = View::create<WebView>({{0, 64}, {320, 504}});
  root_->addSubview(web);
  auto recorder = std::make_shared<Recorder>();
  web->setDelegate(recorder);
  auto loaderOwned = std::make_unique<FakeLoader>();
  FakeLoader* loader = loaderOwned.get();
  web->setLoader(std::move(loaderOwned));
  loader->response = WebPageResponse{"http://127.0.0.1/vorrim/agreement.html", 200, "text/html",
                                     "<title>用户协议</title><p>条款一</p>"};
  web->loadRequest("http://127.0.0.1/vorrim/agreement.html");
  EXPECT_TRUE(web->isLoading());
  loader->finish();
  EXPECT_FALSE(web->isLoading());
  EXPECT_EQ(web->statusCode(), 200);
  EXPECT_EQ(web->pageTitle(), "用户协议");
  EXPECT_EQ(web->pageText(), "条款一");
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should:http://127.0.0.1/vorrim/agreement.html",
                                                        "start", "finish"}));

  recorder->events.clear();
  loader->response.reset();
  loader->error = base::Error("NetErrorDomain", 61, "connection refused");
  web->reload();
  loader->finish();
  EXPECT_EQ(recorder->events.back(), "fail:61");
  EXPECT_EQ(web->pageText(), "条款一") << "a failed load leaves the last page";

  recorder->events.clear();
  recorder->allow = false;
  web->loadRequest("http://127.0.0.1/other");
  EXPECT_EQ(recorder->events.size(), 1u) << "refused by the delegate: nothing starts";
  EXPECT_EQ(loader->requested.size(), 2u);
}

TEST_F(ControlsTest, WebViewReportsMissingLoaderAndBadUrls) {
  setWebPageLoaderFactory({});
  auto web = View::create<WebView>({{0, 0}, {320, 400}});
  auto recorder = std::make_shared<Recorder>();
  web->setDelegate(recorder);
  web->loadRequest("file:///etc/passwd");
  web->loadRequest("http://127.0.0.1/");
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"should:file:///etc/passwd", "fail:2", "should:http://127.0.0.1/", "fail:1"}));
  web->loadHTMLString("<h1>关于</h1>", "http://127.0.0.1/");
  EXPECT_EQ(web->pageText(), "关于");
  EXPECT_EQ(web->statusCode(), 0);
}

}  // namespace
}  // namespace platform::ui
