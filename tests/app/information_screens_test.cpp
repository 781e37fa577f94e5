// The about screen and the pages it opens, against the stand-in's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/rv_about_controller.h"
#include "app/rv_common_problem_controller.h"
#include "app/rv_function_intro_controller.h"
#include "app/rv_user_agreement_controller.h"
#include "platform/base/bundle.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;
using ui::IndexPath;

class InformationScreensTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    root_ = ui::ViewController::create<RecordingScreen>();
    showRoot(root_);
  }
  std::shared_ptr<RecordingScreen> root_;
};

// Pixels of one colour (out of 255) in an image, every other row and column.
int pixelsOf(const g::Image& image, int red, int green, int blue) {
  int count = 0;
  for (int y = 0; y < image.pixelHeight(); y += 2) {
    for (int x = 0; x < image.pixelWidth(); x += 2) {
      const auto c = image.pixelColor(x, y);
      count += std::abs(c.red * 255 - red) < 3 && std::abs(c.green * 255 - green) < 3 && std::abs(c.blue * 255 - blue) < 3;
    }
  }
  return count;
}

// Taps down the page, as a finger looking for the link would, until one is
// followed.
bool tapFirstLink(const std::shared_ptr<ui::WebView>& web) {
  for (double y = 5; y < web->bounds().size.height; y += 4) {
    for (double x = 20; x < web->bounds().size.width; x += 20) {
      if (web->followLinkAt({x, y})) return true;
    }
  }
  return false;
}

TEST_F(InformationScreensTest, AboutShowsTheVersionAndOpensBothPages) {
  auto about = ui::ViewController::create<RVAboutController>();
  root_->presentViewController(about, false);
  display_->settle();
  EXPECT_EQ(about->navLabel()->text(), "关于蓝驿");
  const std::string version = "v" + platform::base::Bundle::main().shortVersion();
  EXPECT_EQ(about->versionLabel()->text(), version);
  auto row0 = about->tableAbout()->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
  ASSERT_TRUE(row0);
  EXPECT_EQ(row0->detailTextLabel()->text(), version) << "header and row show the same text";
  display_->writeSnapshot("about_screen");

  // Row 0 opens nothing and does not stay selected.
  about->tableViewDidSelectRowAtIndexPath(*about->tableAbout(), IndexPath::indexPathForRow(0, 0));
  display_->settle();
  EXPECT_EQ(about->presentedViewController(), nullptr);
  EXPECT_FALSE(about->tableAbout()->indexPathForSelectedRow());

  const struct {
    long row;
    const char* title;
    const char* path;
  } pages[] = {{1, "功能介绍", "/introduce.html"}, {2, "用户协议", "/agreement.html"}};
  for (const auto& page : pages) {
    about->tableViewDidSelectRowAtIndexPath(*about->tableAbout(), IndexPath::indexPathForRow(page.row, 0));
    ASSERT_TRUE(runUntil([&] { return about->presentedViewController() && about->presentedViewController()->isViewVisible(); }))
        << page.title;
    auto screen = std::dynamic_pointer_cast<RVWebPageController>(about->presentedViewController());
    ASSERT_TRUE(screen) << page.title;
    EXPECT_EQ(screen->navLabel()->text(), page.title);
    EXPECT_EQ(screen->pageURL(), "http://" + peer_->host() + "/vorrim" + page.path);
    auto web = screen->webView();
    // Pictures are drawn as they arrive, after the load.
    ASSERT_TRUE(runUntil([&] {
      return !web->isLoading() && web->statusCode() != 0 && !web->isLoadingResources() && !web->isLayingOutText();
    }));
    EXPECT_EQ(web->statusCode(), 200);
    EXPECT_EQ(web->pageTitle(), page.title);
    display_->settle();
    display_->writeSnapshot(std::string("page_") + (page.row == 1 ? "introduce" : "agreement"));
    // Laid out with the linked stylesheet (the lead paragraph's tint) and
    // the picture (its pale ground).
    const g::Image shown = display_->snapshotView(web);
    EXPECT_GT(pixelsOf(shown, 230, 247, 246), 1000) << page.title << ": the stylesheet is not applied";
    EXPECT_GT(pixelsOf(shown, 236, 246, 246), 1000) << page.title << ": the picture is not drawn";
    screen->onBackPrev();
    ASSERT_TRUE(runUntil([&] { return about->presentedViewController() == nullptr; })) << page.title;
  }
  about->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return root_->presentedViewController() == nullptr; }));
}

// Dark pixels (text) in the top `rows` pixel rows of a snapshot.
int inkedPixels(const g::Image& image, int rows) {
  int inked = 0;
  for (int y = 0; y < std::min(rows, image.pixelHeight()); y += 2) {
    for (int x = 0; x < image.pixelWidth(); x += 2) inked += image.pixelColor(x, y).red < 0.5 ? 1 : 0;
  }
  return inked;
}

TEST_F(InformationScreensTest, ThePagesLinkToEachOther) {
  auto screen = ui::ViewController::create<RVFunctionIntroController>();
  root_->presentViewController(screen, false);
  auto web = screen->webView();
  ASSERT_TRUE(runUntil([&] { return web->statusCode() == 200 && !web->isLoading() && !web->isLayingOutText(); }));
  web->scrollView()->setContentOffset({0, std::max(0.0, web->scrollView()->contentSize().height - web->bounds().size.height)});
  // The part scrolled to is laid out off the main thread: its link is
  // there once that is done.
  ASSERT_TRUE(runUntil([&] { return tapFirstLink(web); }));
  ASSERT_TRUE(runUntil([&] { return web->pageTitle() == "用户协议" && !web->isLoading(); }));
  EXPECT_EQ(web->url(), "http://" + peer_->host() + "/vorrim/agreement.html");
  screen->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return root_->presentedViewController() == nullptr; }));
}

TEST_F(InformationScreensTest, TheAgreementInGbkReadsRight) {
  for (const char* query : {"?charset=gbk", "?charset=gbk&declared=meta"}) {
    auto web = ui::View::create<ui::WebView>({{0, 0}, {320, 480}});
    root_->view()->addSubview(web);
    web->loadRequest("http://" + peer_->host() + "/vorrim/agreement.html" + query);
    ASSERT_TRUE(runUntil([&] { return web->statusCode() == 200 && !web->isLoading() && !web->isLayingOutText(); }))
        << query;
    EXPECT_EQ(web->pageCharset(), "gbk") << query;
    EXPECT_EQ(web->pageTitle(), "用户协议") << query;
    EXPECT_NE(web->textInSight().find("欢迎使用蓝驿快递员"), std::string::npos) << query << web->textInSight();
    web->removeFromSuperview();
  }
}

TEST_F(InformationScreensTest, ALongAgreementShowsItsTextWhileTheMainLoopTurns) {
  constexpr int kParagraphs = 3000;  // some 330 KB of HTML: a page laid out in parts
  peer_->setControl(Value::dictionary(
      {{"long_pages", Value::dictionary({{kUserAgreementPagePath, kParagraphs}})}}));
  auto screen = ui::ViewController::create<RVUserAgreementController>();
  root_->presentViewController(screen, false);
  display_->settle();
  auto web = screen->webView();

  // Once the page has arrived, one job goes on the main queue: it must get
  // its turn while the page is still being read or laid out.
  bool posted = false;
  std::optional<bool> turnedWhileLoading;
  ASSERT_TRUE(runUntil([&] {
    if (!posted && web->statusCode() == 200) {
      posted = true;
      platform::threads::DispatchQueue::main()->async(
          [&] { turnedWhileLoading = web->isLoading() || web->isLayingOutText(); });
    }
    return turnedWhileLoading.has_value();
  }));
  EXPECT_TRUE(*turnedWhileLoading) << "the page held the main loop until it was all shown";
  ASSERT_TRUE(runUntil([&] { return !web->isLoading(); }));
  display_->settle();
  EXPECT_NE(web->textInSight().find("用户协议"), std::string::npos) << web->textInSight().substr(0, 200);
  EXPECT_GT(inkedPixels(display_->snapshotView(web), 200), 50) << "the page is blank";
  display_->writeSnapshot("page_agreement_long");

  ASSERT_TRUE(runUntil([&] { return !web->isLayingOutText(); }));
  const std::string last = "第" + std::to_string(kParagraphs) + "条";
  EXPECT_NE(web->pageText().find(last), std::string::npos);
  auto& scroll = *web->scrollView();
  scroll.setContentOffset({0, scroll.contentSize().height - scroll.bounds().size.height});
  // The part at the end is laid out once it comes into sight.
  ASSERT_TRUE(runUntil([&] { return web->textInSight().find(last) != std::string::npos; }))
      << "the end of the page is reached by scrolling";
  display_->settle();
  EXPECT_GT(inkedPixels(display_->snapshotView(web), 200), 50) << "blank at the end";
}

TEST_F(InformationScreensTest, CommonProblemsIsATitledEmptyScreen) {
  auto screen = ui::ViewController::create<RVCommonProblemController>();
  root_->presentViewController(screen, false);
  display_->settle();
  EXPECT_EQ(screen->navLabel()->text(), "常见问题");
  screen->onBackPrev();
  EXPECT_TRUE(runUntil([&] { return root_->presentedViewController() == nullptr; }));
}

}  // namespace
}  // namespace courier::app::testing
