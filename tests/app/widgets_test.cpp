// The drop button, the popover and the text field on a headless screen.
#include <gtest/gtest.h>

#include "app/rv_drop_button.h"
#include "app/rv_global_config.h"
#include "app/rv_popover_view.h"
#include "app/rv_text_field.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/controls/table_view_cell.h"
#include "tests/app/app_fixture.h"

namespace courier::app::testing {
namespace {

class WidgetsTest : public AppTest {
 protected:
  // Adds the 320 by 568 root to the window and makes the window key and visible before any test
  // adds widgets, so touches sent through display_ have a visible hierarchy to land in.
  void SetUp() override {
    AppTest::SetUp();
    root_ = ui::View::create<ui::View>({{0, 0}, {320, 568}});
    root_->setBackgroundColor(g::colorFromRGB255(236, 236, 236));
    window_->addSubview(root_);
    window_->makeKeyAndVisible();
  }
  // A touch that begins inside `view` and ends at `end` (screen points).
  void touchEndingAt(const std::shared_ptr<ui::View>& view, g::Point end) {
    // The press always begins at the view's centre, converted to window coordinates by the nullptr
    // target, so only where the finger lifts varies between calls; settle is called before
    // returning so callers read state only after the whole sequence.
    display_->touchDown(view->convertPointTo(g::center(view->bounds()), nullptr));
    display_->touchMove(end);
    display_->touchUp(end);
    display_->settle();
  }
  std::shared_ptr<ui::View> root_;
};

struct Receiver : platform::base::Object {
  int taps = 0;
  void onOpenSelect(RVDropButton&) { ++taps; }
};

TEST_F(WidgetsTest, DropButtonTogglesOnTapsWithinItsWidenedFrame) {
  // The frame asks for 40 points of height, but the button is expected to come out 30 high, which
  // puts its frame at x 60 to 260 and y 100 to 130 for the cases below.
  auto button = RVDropButton::withFrame({{60, 100}, {200, 40}}, false);
  root_->addSubview(button);
  EXPECT_EQ(button->frame().size.height, 30) << "always 30 high";
  button->setText("全部");
  // The label's right edge must meet the arrow image's left edge exactly.
  EXPECT_NEAR(g::maxX(button->textLabel()->frame()), button->dropImageView()->frame().origin.x, 1e-9);
  // Label width plus 15 is the width of title and arrow together; for a label 30 wide that is 45,
  // so the label should start at (200 - 45) / 2 = 77.5.
  const double together = button->textLabel()->frame().size.width + 15;
  EXPECT_NEAR(button->textLabel()->frame().origin.x, (200 - together) / 2, 1e-9) << "title and arrow centred";

  auto receiver = std::make_shared<Receiver>();
  int blockCalls = 0;
  // Both a target and a block are installed on purpose; the block's counter is checked after the
  // loop.
  button->setDropdownTarget(receiver, RVDropButton::DropdownSelector("onOpenSelect:", &Receiver::onOpenSelect));
  button->setDropdownBlock([&](RVDropButton&) { ++blockCalls; });
  // Each end point lies just outside the 30-high frame: a lift 4 points to the left or 9 points
  // above still counts as inside, while 1 point to the right or below does not, so the widened
  // area reaches only left and upwards in these cases.
  struct Case {
    const char* name;
    g::Point end;
    bool toggles;
  } cases[] = {
      {"4 left of the frame", {56, 115}, true},
      {"9 above the frame", {150, 91}, true},
      {"1 right of the frame", {261, 115}, false},
      {"1 below the frame", {150, 131}, false},
  };
  for (const auto& c : cases) {
    // State is read before each case because toggles accumulate; the two toggling cases flip
    // dropdown twice and send exactly two calls to the receiver.
    const bool before = button->dropdown();
    const int tapsBefore = receiver->taps;
    touchEndingAt(button, c.end);
    EXPECT_EQ(button->dropdown() != before, c.toggles) << c.name;
    EXPECT_EQ(receiver->taps - tapsBefore, c.toggles ? 1 : 0) << c.name;
    // After the touch has ended the button must be back at full opacity.
    EXPECT_EQ(button->alpha(), 1.0) << c.name;
  }
  EXPECT_EQ(blockCalls, 0) << "with a target set only the target is told";

  // Dropdown is reset first so a stray toggle on the disabled button would show up as true;
  // disabling also dims the arrow image to 0.6.
  button->setDropdown(false);
  button->setEnabled(false);
  EXPECT_EQ(button->dropImageView()->alpha(), 0.6);
  display_->touchDown(button->convertPointTo(g::center(button->bounds()), nullptr));
  // Opacity is read while the press is still held, before the touch ends.
  EXPECT_EQ(button->alpha(), 1.0) << "a disabled button does not dim";
  display_->touchUp(button->convertPointTo(g::center(button->bounds()), nullptr));
  display_->settle();
  EXPECT_FALSE(button->dropdown());
  // Still 2 from the two toggling cases in the loop: a disabled button neither toggles nor calls
  // its target.
  EXPECT_EQ(receiver->taps, 2);
}

struct PopoverDelegate : RVPopoverViewDelegate {
  int closed = 0;
  void closePopoverView(RVPopoverView&) override { ++closed; }
};

TEST_F(WidgetsTest, PopoverSizesItselfFromItsTitlesAndStaysInBounds) {
  const std::vector<std::string> titles{"全部", "等待取件", "已取件", "已回收"};
  // The widest title is measured with the same inputs the popover's width is expected to follow:
  // 14-point system font, wrapping by character inside a 300 by 100 box.
  double widest = 0;
  for (const auto& t : titles) {
    widest = std::max(widest, g::measureText(t, g::Font::systemFont(14), {300, 100}, g::LineBreakMode::CharWrap)
                                  .size.width);
  }
  // Widths are widest + 50 without icons and widest + 85 with them; x centres the popover on the
  // point, clamped to 5 on the left and to a right edge of 315. With a widest title of 56 the
  // width is 106: at x 160 the origin is 107, at x 20 the centred origin -33 clamps to 5, and at x
  // 300 the right edge would be 353, so the origin becomes 315 - 106 = 209.
  struct Case {
    const char* name;
    double x;
    std::vector<std::string> images;
    double expectedWidth;
    double expectedX;
  } cases[] = {
      {"centred on the point", 160, {}, widest + 50, 160 - (widest + 50) / 2},
      {"clamped at the left", 20, {}, widest + 50, 5},
      {"clamped at the fixed right bound", 300, {}, widest + 50, 315 - (widest + 50)},
      {"icons widen it", 160, {"a", "b", "c", "d"}, widest + 85, 160 - (widest + 85) / 2},
      {"a short image list shows none", 160, {"a"}, widest + 50, 160 - (widest + 50) / 2},
  };
  for (const auto& c : cases) {
    // The point's y becomes the frame's top unchanged.
    auto popover = RVPopoverView::withPoint({c.x, 64}, titles, c.images);
    const g::Rect f = popover->getViewFrame();
    EXPECT_NEAR(f.size.width, c.expectedWidth, 1e-6) << c.name;
    EXPECT_NEAR(f.origin.x, c.expectedX, 1e-6) << c.name;
    EXPECT_EQ(f.origin.y, 64) << c.name;
    // Four rows of 38 plus 12, 164 points, whatever the x position or icons.
    EXPECT_EQ(f.size.height, 4 * 38 + 12) << c.name;
  }
}

TEST_F(WidgetsTest, PopoverReportsAChoiceAndClosesOnATapOutside) {
  auto delegate = std::make_shared<PopoverDelegate>();
  long chosen = -1;
  auto popover = RVPopoverView::withPoint({160, 64}, {"全部", "等待取件", "已取件", "已回收"});
  popover->setDelegate(delegate);
  popover->setSelectRowAtIndex([&](long row) { chosen = row; });
  // Show attaches the popover's handerView to the window and the popover fades in; the snapshot is
  // taken only after alpha reaches 1 and the main loop has run a further 0.3 seconds.
  popover->show();
  EXPECT_EQ(popover->handerView()->superview(), window_);
  ASSERT_TRUE(runUntil([&] { return popover->alpha() == 1.0; }));
  drainMain(0.3);
  display_->writeSnapshot("popover");
  auto table = popover->tableView();
  // Row 2 is the third title, whose cell is fetched from the visible table.
  auto cell = table->cellForRowAtIndexPath(ui::IndexPath::indexPathForRow(2, 0));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel()->text(), "已取件");
  EXPECT_EQ(cell->textLabel()->frame().origin.x, 0) << "zero margins put the text at the cell's edge";
  EXPECT_GE(cell->textLabel()->frame().size.width, cell->textLabel()->sizeThatFits({0, 0}).width);
  // Tapping the cell's centre reports its row to the selection block before tap returns, while the
  // delegate's close call comes later, so the test waits for it before checking the popover has
  // left its superview.
  display_->tap(cell->convertPointTo(g::center(cell->bounds()), nullptr));
  EXPECT_EQ(chosen, 2);
  ASSERT_TRUE(runUntil([&] { return delegate->closed == 1; }));
  EXPECT_EQ(popover->superview(), nullptr);

  // The second popover has two rows, 2 × 38 + 12 = 88 high from y 64, so a tap at y 500 lands well
  // outside it; no selection block is set here.
  auto second = RVPopoverView::withPoint({160, 64}, {"全部", "已回收"});
  second->setDelegate(delegate);
  second->show();
  display_->tap({160, 500});
  ASSERT_TRUE(runUntil([&] { return delegate->closed == 2; })) << "a tap anywhere else closes it";
  // Closing also drops the handerView reference.
  EXPECT_EQ(second->handerView(), nullptr);
}

TEST_F(WidgetsTest, TextFieldInsetsItsTextAndPlaceholder) {
  auto plain = RVTextField::withFrame({{0, 0}, {320, 38}}, std::nullopt);
  auto withIcon = RVTextField::withFrame({{0, 0}, {320, 38}}, std::string("back"));
  auto emptyFlag = RVTextField::withFrame({{0, 0}, {320, 38}}, std::string());
  const g::Rect b{{0, 0}, {320, 38}};
  // Text is inset 15 on both sides, 320 - 2 × 15 = 290 wide at full height, while the placeholder
  // keeps the same x and width but only 15 of height.
  EXPECT_EQ(plain->textRectForBounds(b), (g::Rect{{15, 0}, {290, 38}}));
  EXPECT_EQ(plain->placeholderRectForBounds(b), (g::Rect{{15, 0}, {290, 15}}));
  // An empty image name behaves like none: no image view is made.
  EXPECT_EQ(emptyFlag->imageFlag(), nullptr);
  ASSERT_TRUE(withIcon->imageFlag());
  // The 28-point icon sits at x 15 and is centred vertically, (38 - 28) / 2 = 5.
  EXPECT_EQ(withIcon->imageFlag()->frame(), (g::Rect{{15, 5}, {28, 28}}));
  // xOffset 43 is the 15-point margin plus the 28-point icon; editing text starts there and keeps
  // the 15-point right inset, 320 - 43 - 15 = 262.
  EXPECT_EQ(withIcon->xOffset(), 43);
  EXPECT_EQ(withIcon->editingRectForBounds(b), (g::Rect{{43, 0}, {262, 38}}));
}

}  // namespace
}  // namespace courier::app::testing
