// Pages that would crash, exhaust or stall whatever reads them: each is
// read and laid out in the page process, which the view ends at its
// deadline, so that the application goes on, the page's text before the
// hostile part (or the not-shown message) shows in time, and no page
// process is left once the view is gone.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "controls_fixture.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_page_process.h"
#include "platform/ui/content_views/web/web_page_process_client.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/views/accessibility.h"
#include "tests/fuzz/web_page_shapes.h"

namespace platform::ui {
namespace {

// The page processes this process started that are still there (running
// or not yet waited for), but the spare one, which holds no page.
int pageProcesses() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!file || !std::getline(file, stat)) continue;
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::string parent;
    rest >> state >> parent;
    // The kernel keeps 15 characters of a program's name.
    if (parent == self && std::string("courier_web_page_process").rfind(name, 0) == 0 &&
        entry.path().filename() != std::to_string(WebPageProcess::sparePid())) {
      ++count;
    }
  }
  return count;
}

constexpr const char* kBefore = "words-before-the-hostile-part";

// Longest a hostile page may keep the view busy: its plan's deadline and a
// part's, with a little over for a loaded machine.
double patienceFor(const std::string& page) {
  const double scale = WebPageProcess::deadlineScale();
  const double megabytes = static_cast<double>(page.size()) / (1024.0 * 1024.0);
  return (kWebPagePlanDeadlineSeconds + kWebPagePlanDeadlinePerMegabyte * megabytes + 2 * kWebPagePartDeadlineSeconds) *
             scale +
         10;
}

class WebPageProcessTest : public testing::ControlsTest, public ::testing::WithParamInterface<courier::fuzz::WebPageShape> {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    ::setenv(kWebPageTestHooksVariable, "1", 1);
    // Started afresh, with the test's hooks.
    WebPageProcess::dropSpare();
    web_ = View::create<WebView>({{0, 0}, {320, 568}});
    root_->addSubview(web_);
  }
  void TearDown() override {
    if (web_) web_->removeFromSuperview();
    web_.reset();
    ::unsetenv(kWebPageTestHooksVariable);
    WebPageProcess::dropSpare();
    ControlsTest::TearDown();
  }
  bool settled() { return !web_->isLoading() && !web_->isLayingOutText(); }

  std::shared_ptr<WebView> web_;
};

TEST_P(WebPageProcessTest, TheApplicationGoesOnAndShowsWhatItCould) {
  const courier::fuzz::WebPageShape& shape = GetParam();
  const std::string page = "<p>" + std::string(kBefore) + "</p>" + shape.html;
  clearPostedAccessibilityNotifications();
  web_->loadHTMLString(page, "http://127.0.0.1/hostile.html");
  // The main loop turns meanwhile: the application is there to see the page settle.
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return settled(); }, patienceFor(page))) << shape.name;
  display_->settle();
  const std::string shown = web_->textInSight();
  EXPECT_TRUE(shown.find(kBefore) != std::string::npos || shown.find(kWebViewNotShownMessage) != std::string::npos)
      << shape.name << ": " << shown.substr(0, 200);
  // What the readers keep in bounds shows whole, the text before it first.
  if (shape.showsWhole) {
    EXPECT_NE(shown.find(kBefore), std::string::npos) << shape.name;
  }
  if (shape.failsTheProcess) {
    EXPECT_TRUE(web_->isCutShort());
    EXPECT_NE(shown.find(kBefore), std::string::npos) << "the parts before it stay";
    // The rest is the message, where the page's end would be...
    const double bottom = web_->scrollView()->contentSize().height - web_->scrollView()->bounds().size.height;
    web_->scrollView()->setContentOffset({0, std::max(0.0, bottom)});
    display_->settle();
    EXPECT_NE(web_->textInSight().find(kWebViewNotShownMessage), std::string::npos);
    // ...and assistive technology is told.
    bool told = false;
    for (const auto& posted : postedAccessibilityNotifications()) {
      told = told || (posted.notification == AccessibilityNotification::Announcement &&
                      posted.argument.stringValue() == kWebViewNotShownMessage);
    }
    EXPECT_TRUE(told);
  }
  if (web_->isCutShort()) {
    // The next page gets a fresh process.
    web_->loadHTMLString("<p>next page</p>", "http://127.0.0.1/next.html");
    ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return settled(); }, patienceFor("")));
    EXPECT_FALSE(web_->isCutShort());
    EXPECT_NE(web_->textInSight().find("next page"), std::string::npos);
  }
  // Back: the view goes, and its page process with it.
  web_->removeFromSuperview();
  web_.reset();
  EXPECT_EQ(pageProcesses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WebPageProcessTest, ::testing::ValuesIn(courier::fuzz::hostileWebPageShapes()),
                         [](const ::testing::TestParamInfo<courier::fuzz::WebPageShape>& info) {
                           return std::string(info.param.name);
                         });

// A new load does not wait behind the last page's work: the process laying
// out a page that takes minutes is ended, and the next page shows long
// before that page's deadline.
TEST_F(WebPageProcessTest, ANewLoadNeverWaitsBehindTheLastPage) {
  // Its only part lays out for minutes (a hostile selector).
  std::string stalled = "<style>x~p~p~p~p~p{color:red}</style>";
  for (int i = 0; i < 1000; ++i) stalled += "<p>p</p>";
  web_->loadHTMLString(stalled, "http://127.0.0.1/stalled.html");
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return web_->isLoading() && pageProcesses() == 1; }, 30));
  web_->loadHTMLString("<p>shown at once</p>", "http://127.0.0.1/next.html");
  // One process only: the stalled page's went with the new load.
  EXPECT_LE(pageProcesses(), 1);
  ASSERT_TRUE(threads::RunLoop::main().runUntil(
      [&] { return web_->textInSight().find("shown at once") != std::string::npos; },
      kWebPagePartDeadlineSeconds * WebPageProcess::deadlineScale() / 2));
  EXPECT_FALSE(web_->isCutShort());
}

// Parts measured but not laid out when the process died (out of sight
// then) can never be laid out: coming into sight they show the message,
// and assistive technology is told, not left with a blank screen.
TEST_F(WebPageProcessTest, PartsLeftWithoutLayoutShowTheMessage) {
  std::string page = "<p>" + std::string(kBefore) + "</p>";
  for (int i = 0; i < 3000; ++i) page += "<p>paragraph " + std::to_string(i) + " of the long page's middle</p>";
  page += "<p>" + std::string(kWebPageTestCrashWord) + "</p>";
  web_->loadHTMLString(page, "http://127.0.0.1/long.html");
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return web_->isCutShort() && settled(); }, patienceFor(page)));
  display_->settle();
  ASSERT_NE(web_->textInSight().find(kBefore), std::string::npos);
  clearPostedAccessibilityNotifications();
  const auto& scroll = web_->scrollView();
  scroll->setContentOffset({0, scroll->contentSize().height / 2});
  display_->settle();
  const std::string shown = web_->textInSight();
  EXPECT_NE(shown.find(kWebViewNotShownMessage), std::string::npos) << shown.substr(0, 200);
  EXPECT_EQ(shown.find("paragraph"), std::string::npos) << "laid out after the process died";
  bool told = false;
  for (const auto& posted : postedAccessibilityNotifications()) {
    told = told || (posted.notification == AccessibilityNotification::Announcement &&
                    posted.argument.stringValue() == kWebViewNotShownMessage);
  }
  EXPECT_TRUE(told);
  // Drawn, not only said: the view's pixels are not all its background.
  const graphics::Image drawn = display_->snapshotView(web_);
  bool ink = false;
  for (const std::uint8_t luma : drawn.pixels(graphics::PixelFormat::Gray8)) ink = ink || luma < 200;
  EXPECT_TRUE(ink);
}

}  // namespace
}  // namespace platform::ui
