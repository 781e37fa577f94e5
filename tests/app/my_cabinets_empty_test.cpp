// The my-cabinets screen when the courier has collected no cabinet: no
// sections, the footer's scan button and hint alone at the top of the table,
// and the button opens the scan screen.
#include <gtest/gtest.h>

#include "app/rv_my_cabinet_controller.h"
#include "app/rv_sweep_controller.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "tests/app/logged_in_fixture.h"

namespace courier::app::testing {
namespace {

using MyCabinetsEmptyTest = LoggedInTest;

// The screen's first request loads the seeded cabinets; a second appearance, made by presenting
// and dismissing a cover, sends another request whose reply has an empty list, and only then is
// the empty layout checked.
TEST_F(MyCabinetsEmptyTest, AnEmptyListLeavesOnlyTheFooterWhoseButtonOpensTheScanScreen) {
  auto screen = present<RVMyCabinetController>();
  // A count of 1 waits for the first-appearance request; the count of 2 further down is the
  // reappearance's request.
  ASSERT_TRUE(waitForRequests(kMySaveCabinetURI, 1));
  ASSERT_TRUE(runUntil([&] { return screen->tDataSource().size() == 2; })) << "the seeded cabinets first";

  // The next appearance's reply holds no cabinet: the sections go with it.
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", kMySaveCabinetURI},
                                                   {"body", R"({"code": 0, "message": "ok", "data": []})"}})})}}));
  // A plain controller presented over the screen and dismissed again makes the screen appear a
  // second time without leaving it.
  auto cover = ui::ViewController::create<ui::ViewController>();
  screen->presentViewController(cover, false);
  display_->settle();
  cover->dismissViewController(false);
  display_->settle();
  ASSERT_TRUE(waitForRequests(kMySaveCabinetURI, 2));
  // Both conditions are needed: the list must be empty and the reply fully handled before the HUD
  // and layout are checked.
  ASSERT_TRUE(runUntil([&] { return screen->tDataSource().empty() && screen->runningRequests().empty(); }));
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));
  hud()->forceCleanup();
  display_->settle();

  auto& table = *screen->mainTable();
  // An empty list gives zero sections, which is why the footer ends up at y 0 of the table.
  EXPECT_EQ(screen->numberOfSectionsInTableView(table), 0);
  const auto footer = table.tableFooterView();
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->frame().origin.y, 0) << "the footer stands alone at the top";
  const auto button = screen->scanButton();
  EXPECT_EQ(button->superview(), footer);
  EXPECT_EQ(button->currentTitle(), "扫一扫收藏更多柜子");
  bool hint = false;
  // The hint is found by its text among the footer's direct subviews; any label with that text
  // counts.
  for (const auto& v : footer->subviews()) {
    if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) hint = hint || label->text() == "扫描澜舟智能终端二维码即可收藏到您的app";
  }
  EXPECT_TRUE(hint);
  display_->writeSnapshot("my_cabinets_empty");

  // The button's centre is converted into window coordinates (a null target view) so the display
  // can tap it there.
  const g::Point tap = button->convertPointTo(g::center(button->bounds()), nullptr);
  EXPECT_LT(tap.y, display_->size().height) << "the button is on screen";
  display_->tap(tap);
  ASSERT_TRUE(runUntil([&] { return screen->presentedViewController() != nullptr; }));
  // The scan screen must be presented by this screen, not by the main tab bar.
  EXPECT_TRUE(std::dynamic_pointer_cast<RVSweepController>(screen->presentedViewController()))
      << "presented by the my-cabinets screen itself";
  screen->presentedViewController()->dismissViewController(false);
  display_->settle();
}

}  // namespace
}  // namespace courier::app::testing
