/*
 * Tests the layout and state of a single PVHud box placed under the app root. A fake delegate
 * fixes the box centre at (160, 240), hands out a 40-point check mark for every completion state
 * except None, and counts completion callbacks. Each test changes a property, then calls
 * applyLayoutFrames or steps time, and checks frames, fonts, animations and subviews.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hud_fixture.h"
#include "platform/graphics/font.h"
#include "ui/hud/pv_hud.h"
#include "ui/hud/pv_linear_progress_view.h"
#include "ui/hud/pv_radial_progress_view.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

// Places the box at a fixed point and hands out a 40-point check mark.
class FakeController : public PVHudDelegate {
 public:
  g::Point hudCenterPointForDisplay(PVHud&) override { return center; }
  // A null image for None gives the box no completion picture. Every other state gets the same 40
  // by 40 check, which is what sizes the content area in CompletionStateLastsOneLayout.
  g::Image hudImageForCompletionState(PVHud&, PVProgressHUDCompletionState state) override {
    return state == PVProgressHUDCompletionState::None
               ? g::Image{}
               : PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::CheckMark, {40, 40}, g::kWhiteColor);
  }
  // Tests read this count to see exactly when the box reports finished progress.
  void hudDidCompleteProgress(PVHud&) override { ++completions; }

  g::Point center{160, 240};
  int completions = 0;
};

class HudBoxTest : public HudTest {
 protected:
  // The fixture keeps its own shared reference to the delegate, so tests can read its counter and
  // centre after handing it to the box.
  void SetUp() override {
    HudTest::SetUp();
    controller_ = std::make_shared<FakeController>();
    box_ = PVHud::create();
    box_->setDelegate(controller_);
    appRoot_->view()->addSubview(box_);
  }
  void TearDown() override {
    box_->removeFromSuperview();
    HudTest::TearDown();
  }

  std::shared_ptr<FakeController> controller_;
  std::shared_ptr<PVHud> box_;
};

TEST_F(HudBoxTest, WithoutTextsTheContentAreaHasTenPointsAboveAndBelow) {
  box_->applyLayoutFrames();
  EXPECT_EQ(box_->contentAreaFrame().origin.y, 10);
  EXPECT_EQ(box_->contentAreaFrame().size, (g::Size{37, 37})) << "the spinner's size";
  // 57 is the 37-point spinner plus 10 points above it and 10 below.
  EXPECT_EQ(box_->frame().size.height, 37 + 20);
  // The offset works out to -2 × 47 - 5 = -99.
  EXPECT_EQ(box_->frame().origin.y, -2 * 47 - 5) << "first placed above the screen";
  EXPECT_TRUE(box_->activityIndicator()->isAnimating());
  EXPECT_EQ(box_->activityIndicator()->superview(), box_->progressViewContainer());
}

TEST_F(HudBoxTest, LabelWidthStaysBetween150And300) {
  // The label frames span the box's inside: the common label width plus
  // the 5-point inset on the left.
  struct Row {
    const char* title;
    const char* message;
    double minWidth, maxWidth;
  } rows[] = {
      {"短", nullptr, 155, 155},
      {nullptr, "ok", 155, 155},
      {"A title long enough to need more than two lines at a width of one hundred and fifty points",
       nullptr, 180, 280},
  };
  for (const Row& row : rows) {
    // A null entry in a row becomes nullopt, clearing the text left by the previous row, so each
    // row measures one label on its own.
    box_->setTitleText(row.title ? std::optional<std::string>(row.title) : std::nullopt);
    box_->setMessageText(row.message ? std::optional<std::string>(row.message) : std::nullopt);
    box_->applyLayoutFrames();
    const double labelWidth = row.title ? box_->titleFrame().size.width : box_->statusFrame().size.width;
    const char* text = row.title ? row.title : row.message;
    EXPECT_GE(labelWidth, row.minWidth) << text;
    EXPECT_LE(labelWidth, row.maxWidth) << text;
    // The box is 10 wider than the label frame; for example, 155 becomes 165.
    EXPECT_EQ(box_->frame().size.width, labelWidth + 10) << text;
  }
  // This is measured after the loop, so it reflects the long title set by the last row.
  const g::Size longTitle = box_->titleLabelSizeForTitleText();
  EXPECT_GT(longTitle.width, 150) << "widened in steps before wrapping further";
  EXPECT_LE(longTitle.width, 275);
}

// Adding a title under an existing message switches the status font from Bold to Light. The
// accessibility label follows the title and the hint follows the status.
TEST_F(HudBoxTest, StatusFontIsLightUnderATitleAndBoldAlone) {
  box_->setMessageText("状态");
  box_->applyLayoutFrames();
  EXPECT_EQ(box_->statusLabel()->font().weight(), g::FontWeight::Bold);
  box_->setTitleText("标题");
  box_->applyLayoutFrames();
  EXPECT_EQ(box_->statusLabel()->font().weight(), g::FontWeight::Light);
  EXPECT_EQ(box_->titleLabel()->font().weight(), g::FontWeight::Bold);
  EXPECT_EQ(box_->titleLabel()->font().pointSize(), 16);
  EXPECT_EQ(box_->accessibilityLabel(), "标题");
  EXPECT_EQ(box_->accessibilityHint(), "状态");
  // A changed title starts a text transition on the title label's layer.
  EXPECT_TRUE(box_->titleLabel()->layer()->animationForKey(kPVHudChangeTextTransitionKey));
}

TEST_F(HudBoxTest, SameTitleDoesNotAskForALayout) {
  box_->setTitleText("标题");
  box_->applyLayoutFrames();
  EXPECT_FALSE(box_->needsUpdate());
  box_->setTitleText("标题");
  // Equal text is not a change, so no layout is requested. Clearing the title is a change.
  EXPECT_FALSE(box_->needsUpdate());
  box_->setTitleText(std::nullopt);
  EXPECT_TRUE(box_->needsUpdate());
}

// The success state is used up by one layout. The content area takes the delegate's 40 by 40 check
// instead of the 37-point spinner, the state drops back to None, and the spinner stops.
TEST_F(HudBoxTest, CompletionStateLastsOneLayout) {
  box_->setCompletionState(PVProgressHUDCompletionState::Success);
  box_->applyLayoutFrames();
  EXPECT_EQ(box_->contentAreaFrame().size, (g::Size{40, 40}));
  EXPECT_EQ(box_->completionState(), PVProgressHUDCompletionState::None);
  EXPECT_FALSE(box_->imageView()->image().isNull());
  EXPECT_FALSE(box_->activityIndicator()->isAnimating());
}

// While hidden, the box keeps a centre set by hand even when asked to update. Once it is visible,
// the next layout moves it to the delegate's point.
TEST_F(HudBoxTest, PlacementFollowsTheDelegateOnlyWhenVisible) {
  box_->applyLayoutFrames();
  box_->setCenter({100, 100});
  box_->setNeedsUpdate(true);
  box_->applyLayoutFrames();
  // Within half a point: an odd size puts the centre on a half point.
  EXPECT_NEAR(box_->center().x, 100, 0.5) << "keeps where it was put";
  EXPECT_NEAR(box_->center().y, 100, 0.5);
  box_->setVisible(true);
  box_->applyLayoutFrames();
  EXPECT_NEAR(box_->center().x, controller_->center.x, 0.5);
  EXPECT_NEAR(box_->center().y, controller_->center.y, 0.5);
  // prepareForReuse hides the box again.
  box_->prepareForReuse();
  EXPECT_FALSE(box_->isVisible());
}

TEST_F(HudBoxTest, ProgressViewFollowsItsClassAndReportsCompletion) {
  box_->setProgressViewClass(PVProgressViewClass::of<PVLinearProgressView>());
  auto linear = box_->progressView();
  EXPECT_TRUE(std::dynamic_pointer_cast<PVLinearProgressView>(linear));
  box_->setProgressViewClass(PVProgressViewClass::of<PVRadialProgressView>());
  EXPECT_TRUE(std::dynamic_pointer_cast<PVRadialProgressView>(box_->progressView()));
  EXPECT_EQ(linear->superview(), box_->progressViewContainer()) << "the earlier view stays";

  box_->setProgress(1.0, true);
  EXPECT_EQ(controller_->completions, 0) << "told only after the animation";
  step(0.5);
  EXPECT_EQ(controller_->completions, 1);
  box_->setProgress(0.5, true);
  step(0.5);
  EXPECT_EQ(controller_->completions, 1) << "not below 1.0";

  // An empty class returns the box to the indeterminate spinner.
  box_->setProgressViewClass({});
  EXPECT_TRUE(box_->isIndeterminate()) << "no class means the spinner";
}

// Bordered gives a 2-point white border, an out-of-range value of 5 keeps it, and Plain removes
// it.
TEST_F(HudBoxTest, DisplayStyleSetsTheBorder) {
  box_->setDisplayStyle(PVProgressHUDDisplayStyle::Bordered);
  EXPECT_EQ(box_->layer()->borderWidth(), 2.0);
  EXPECT_EQ(box_->layer()->borderColor(), g::kWhiteColor);
  box_->setDisplayStyle(static_cast<PVProgressHUDDisplayStyle>(5));
  EXPECT_EQ(box_->layer()->borderWidth(), 2.0) << "unknown styles leave the border";
  box_->setDisplayStyle(PVProgressHUDDisplayStyle::Plain);
  EXPECT_EQ(box_->layer()->borderWidth(), 0.0);
}

}  // namespace
}  // namespace courier::hud
