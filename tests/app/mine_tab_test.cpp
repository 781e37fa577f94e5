// The mine tab inside the main tab bar: its rows and their icons, the screens
// they open and the quit row.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/cy_http.h"
#include "app/rv_about_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_mine_controller.h"
#include "app/rv_mine_head_cell.h"
#include "app/rv_my_cabinet_controller.h"
#include "app/rv_my_datum_controller.h"
#include "app/rv_stored_credentials.h"
#include "app/rv_sweep_controller.h"
#include "platform/base/user_defaults.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/table_view_cell.h"
#include "tests/app/logged_in_fixture.h"

namespace courier::app::testing {
namespace {

using ui::IndexPath;

// Each test starts logged in with a fresh main tab bar presented and keeps its mine controller;
// TearDown resets the shared main controller after the base tear-down, so the next test builds its
// own.
class MineTabTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    main_ = presentFreshMain(2);
    mine_ = main_->mine();
  }
  void TearDown() override {
    LoggedInTest::TearDown();
    RVMainTabBarController::resetMainForTesting();
  }
  // The head cell is row 0 of section 0; the cast yields null if another kind of cell is there.
  std::shared_ptr<RVMineHeadCell> head() {
    return std::dynamic_pointer_cast<RVMineHeadCell>(
        mine_->mainTable()->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0)));
  }
  // The session's user info is read out of the shared cache as a value, so after changing
  // "headImg" the whole entry must be written back for the change to be seen.
  void setAvatar(const Value& value) {
    Value info = cyHttp::sharedCache()[kSessionUserInfo];
    info.setValue("headImg", value);
    cyHttp::sharedCache().setValue(kSessionUserInfo, info);
  }

  std::shared_ptr<RVMainTabBarController> main_;
  std::shared_ptr<RVMineController> mine_;
};

TEST_F(MineTabTest, HeadRowShowsTheSessionAndKeepsTheAvatarForANullOne) {
  ASSERT_TRUE(mine_);
  EXPECT_EQ(mine_->navLabel()->text(), "我的");
  auto cell = head();
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->txtNickname()->text(), "小王");
  EXPECT_EQ(cell->txtTelephone()->text(), "13800138000");
  // The avatar held here is compared again below, after the session's avatar has been set to null.
  const auto avatar = mine_->headPortrait();
  ASSERT_TRUE(avatar);
  EXPECT_TRUE(avatar->ends_with("/images/avatar-1001.png"));
  display_->writeSnapshot("mine_tab");

  // Value() is a null value: after a reload the head keeps the avatar it already showed rather
  // than clearing it.
  setAvatar(Value());
  mine_->reloadData();
  EXPECT_EQ(mine_->headPortrait(), avatar) << "a null avatar keeps the one shown";
}

TEST_F(MineTabTest, MiddleRowsShowTheirIconsAndTexts) {
  const struct {
    const char* image;
    const char* text;
  } rows[] = {{"my_box", "我的柜子"}, {"user_scan", "扫一扫"}, {"about", "关于蓝驿"}};
  // Rows 0 to 2 of section 1 must show these icons and texts in this order; SCOPED_TRACE names the
  // failing row.
  for (long row = 0; row < 3; ++row) {
    SCOPED_TRACE(rows[row].text);
    auto cell = mine_->mainTable()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 1));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), rows[row].text);
    EXPECT_TRUE(samePicture(cell->imageView()->image(), g::Image::named(rows[row].image)));
  }
}

// Each entry pairs a row with a check on the type of controller it must open; the head row opens
// the datum screen and the section-1 rows open the cabinet, scan and about screens.
TEST_F(MineTabTest, RowsOpenTheirScreensFromTheMainTabBar) {
  const struct {
    IndexPath path;
    std::function<bool(const std::shared_ptr<ui::ViewController>&)> is;
  } rows[] = {
      {IndexPath::indexPathForRow(0, 0), [](auto vc) { return !!std::dynamic_pointer_cast<RVMyDatumController>(vc); }},
      {IndexPath::indexPathForRow(0, 1), [](auto vc) { return !!std::dynamic_pointer_cast<RVMyCabinetController>(vc); }},
      {IndexPath::indexPathForRow(1, 1), [](auto vc) { return !!std::dynamic_pointer_cast<RVSweepController>(vc); }},
      {IndexPath::indexPathForRow(2, 1), [](auto vc) { return !!std::dynamic_pointer_cast<RVAboutController>(vc); }},
  };
  for (const auto& row : rows) {
    mine_->tableViewDidSelectRowAtIndexPath(*mine_->mainTable(), row.path);
    // Waits until the presented screen is visible, so the check and the dismissal below act on a
    // finished presentation.
    ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() && main_->presentedViewController()->isViewVisible(); }))
        << row.path.section << "," << row.path.row;
    EXPECT_TRUE(row.is(main_->presentedViewController())) << row.path.section << "," << row.path.row;
    // The tapped row must be deselected once its screen is open.
    EXPECT_FALSE(mine_->mainTable()->indexPathForSelectedRow());
    main_->presentedViewController()->dismissViewController(false);
    ASSERT_TRUE(runUntil([&] { return main_->presentedViewController() == nullptr; }));
    // The HUD is cleared after each row so one screen's HUD does not carry over into the next
    // row's checks.
    hud()->forceCleanup();
  }
}

// The body runs in a child process: it stores credentials, registers an exit handler that reports
// on stderr whether any are still stored, then taps the quit row, which must call exit with status
// 0 after forgetting them; the matcher looks for "credentials gone" in that output.
TEST_F(MineTabTest, QuitForgetsTheCredentialsAndEndsWithStatusZero) {
  // A forked child would lose the other threads' stacks, and with them the
  // roots of what those threads hold: the leak check at exit would see leaks.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RVStoredCredentials::store("13800138000", "123456");
        // Runs inside exit(), after the quit row has done its work.
        std::atexit([] { std::fputs(RVStoredCredentials::load() ? "credentials kept\n" : "credentials gone\n", stderr); });
        mine_->tableViewDidSelectRowAtIndexPath(*mine_->mainTable(), IndexPath::indexPathForRow(0, 2));
      },
      ::testing::ExitedWithCode(0), "credentials gone");
  // The previous death-test style is put back so later tests keep the style they were run with.
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace courier::app::testing
