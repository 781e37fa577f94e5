/*
 * Checks that an alert reports the tapped button's index to its delegate or handler, keeps itself
 * alive while shown, and takes every touch until it is dismissed, and that an action sheet numbers
 * its other buttons first and puts its cancel button last. The tests reach shown alerts through
 * the visible-alerts list and tap button centres on the fixture's display.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controls_fixture.h"
#include "platform/ui/controllers/action_sheet.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

// One recorder serves both delegate interfaces, so clicks from alerts and sheets land in the same
// vector; dismissals come only from alerts.
class AlertRecorder : public AlertViewDelegate, public ActionSheetDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView&, long index) override { clicked.push_back(index); }
  void alertViewDidDismissWithButtonIndex(AlertView&, long index) override { dismissed.push_back(index); }
  void actionSheetClickedButtonAtIndex(ActionSheet&, long index) override { clicked.push_back(index); }
  std::vector<long> clicked;
  std::vector<long> dismissed;
};

TEST_F(ControlsTest, AlertReportsTheTappedButtonIndex) {
  auto recorder = std::make_shared<AlertRecorder>();
  {
    // The cancel title takes index 0, so the single other title becomes index 1.
    auto alert = AlertView::alertWithTitle("", "删除该柜子", recorder, "取消", {"确定"});
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    alert->show();
  }  // the alert keeps itself alive while shown
  // The local handle is gone by now, so the alert is reached through the visible list, which must
  // hold exactly it.
  auto shown = AlertView::visibleAlertViews();
  ASSERT_EQ(shown.size(), 1u);
  auto confirm = shown.front()->buttonAtIndex(1);
  ASSERT_TRUE(confirm);
  display_->tap(screenCenter(confirm));
  EXPECT_EQ(recorder->clicked, (std::vector<long>{1}));
  // One tap both reports the click and dismisses with the same index, and the alert then leaves
  // the visible list.
  EXPECT_EQ(recorder->dismissed, (std::vector<long>{1}));
  EXPECT_TRUE(AlertView::visibleAlertViews().empty());
}

TEST_F(ControlsTest, AlertCoversTheScreenUntilDismissed) {
  // No delegate is given, so the handler set next is the only receiver of the click.
  auto alert = AlertView::alertWithTitle("提示", "请确认密码输入一致", {}, "ok");
  int handled = -1;
  alert->setClickedButtonHandler([&](AlertView&, long index) { handled = static_cast<int>(index); });
  auto below = Button::buttonWithType(ButtonType::Custom);
  below->setFrame({{0, 0}, {320, 60}});
  int belowTaps = 0;
  below->addAction([&](Control&) { ++belowTaps; }, kControlEventTouchUpInside);
  root_->addSubview(below);
  alert->show();
  // The point (160, 30) lies inside the button below, whose frame spans 0 to 320 by 0 to 60.
  display_->tap({160, 30});
  EXPECT_EQ(belowTaps, 0) << "the alert's window takes touches meant for the screen below";
  display_->tap(screenCenter(alert->buttonAtIndex(0)));
  EXPECT_EQ(handled, 0);
  // Once index 0 has dismissed the alert, the same point reaches the button below.
  display_->tap({160, 30});
  EXPECT_EQ(belowTaps, 1);
}

TEST_F(ControlsTest, ActionSheetPutsCancelLast) {
  auto recorder = std::make_shared<AlertRecorder>();
  // Unlike the alert, the sheet numbers the two other titles 0 and 1 and gives cancel index 2.
  auto sheet = ActionSheet::sheetWithTitle(std::nullopt, recorder, "取消", std::nullopt, {"相机", "相册"});
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), "相机");
  EXPECT_EQ(sheet->buttonTitleAtIndex(1), "相册");
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  sheet->showInView(root_);
  display_->tap(screenCenter(sheet->buttonAtIndex(1)));
  // The sheet is gone, so this tap records nothing and clicked stays {1}.
  display_->tap({160, 100});  // nothing shows any more
  EXPECT_EQ(recorder->clicked, (std::vector<long>{1}));
  EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
}  // namespace platform::ui
