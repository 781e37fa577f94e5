// The about screen and the pages it opens, against the stand-in's pages.
#include <gtest/gtest.h>

#include "app/rv_about_controller.h"
#include "app/rv_common_problem_controller.h"
#include "app/rv_function_intro_controller.h"
#include "app/rv_user_agreement_controller.h"
#include "platform/base/bundle.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/web_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"

namespace courier::app::testing {
namespace {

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
    ASSERT_TRUE(runUntil([&] { return !screen->webView()->isLoading() && screen->webView()->statusCode() != 0; }));
    EXPECT_EQ(screen->webView()->statusCode(), 200);
    EXPECT_EQ(screen->webView()->pageTitle(), page.title);
    display_->writeSnapshot(std::string("page_") + (page.row == 1 ? "introduce" : "agreement"));
    screen->onBackPrev();
    ASSERT_TRUE(runUntil([&] { return about->presentedViewController() == nullptr; })) << page.title;
  }
  about->onBackPrev();
  ASSERT_TRUE(runUntil([&] { return root_->presentedViewController() == nullptr; }));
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
