/*
 * Drives content views and controls through the fixture's clock and snapshots. The spinner, frame
 * animations and animated images advance only when the display steps time, and what they show is
 * read back from the displayed image or a snapshot. A helper makes single-colour images whose red
 * channel marks which frame is showing. Other cases cover content-mode placement, label sizing and
 * overflow, value-changed actions from page controls and switches, and toolbar layout with its
 * items' actions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/toolbar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/switch_control.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

graphics::Image solid(int w, int h, std::uint8_t r) {
  // Every byte starts at 255, so each pixel is opaque with full green and blue; then each pixel's
  // red is set to r. For example, solid(4, 4, 10) is 64 bytes and marks its frame by red 10.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 255);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r;
  return graphics::Image::fromPixels(w, h, graphics::PixelFormat::RGBA8, px.data());
}

// Each style has its own fixed size, and a spinner is hidden whenever it is not animating.
TEST_F(ControlsTest, ActivityIndicatorSizesAndSpinsOnTheClock) {
  struct Case {
    ActivityIndicatorViewStyle style;
    graphics::Size size;
  } cases[] = {{ActivityIndicatorViewStyle::WhiteLarge, {37, 37}},
               {ActivityIndicatorViewStyle::White, {20, 20}},
               {ActivityIndicatorViewStyle::Gray, {20, 20}}};
  for (const auto& c : cases) {
    auto spinner = ActivityIndicatorView::create(c.style);
    EXPECT_EQ(spinner->frame().size, c.size);
    EXPECT_TRUE(spinner->isHidden()) << "hidden while stopped";
  }
  auto spinner = ActivityIndicatorView::create(ActivityIndicatorViewStyle::WhiteLarge);
  root_->addSubview(spinner);
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  // Between spoke steps, not on one: a step boundary is a floating-point tie.
  display_->step(0.3);
  EXPECT_EQ(spinner->phase(), 3);
  display_->step(1.0);
  // A further full second brings the phase back to the same spoke.
  EXPECT_EQ(spinner->phase(), 3) << "one turn per second";
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
  display_->step(0.5);
  // A stopped spinner keeps its phase while time passes.
  EXPECT_EQ(spinner->phase(), 3);
}

// Four frames over 0.4 seconds last 0.1 seconds each, so at 0.25 seconds frame 2 is showing.
TEST_F(ControlsTest, ImageViewPlaysItsFramesOnTheClock) {
  auto view = View::create<ImageView>({{0, 0}, {40, 40}});
  root_->addSubview(view);
  view->setImage(solid(4, 4, 0));
  view->setAnimationImages({solid(4, 4, 10), solid(4, 4, 20), solid(4, 4, 30), solid(4, 4, 40)});
  view->setAnimationDuration(0.4);
  view->setAnimationRepeatCount(1);
  view->startAnimating();
  EXPECT_EQ(view->animationFrameIndex(), 0u);
  display_->step(0.25);
  EXPECT_EQ(view->animationFrameIndex(), 2u);
  display_->step(0.3);
  // After 0.55 seconds the single pass of 0.4 seconds is over, and the still image (red 0) is
  // shown.
  EXPECT_FALSE(view->isAnimating()) << "one pass, then back to the still image";
  EXPECT_EQ(view->displayedImage().pixelColor(0, 0).red, 0.0);
}

// Three frames of 0.1, 0.3 and 0.2 seconds make a 0.6-second pass, played twice. The image
// advances only while its view is in a window.
TEST_F(ControlsTest, ImageViewPlaysAnAnimatedImageFrameByFrameWhileInAWindow) {
  auto view = View::create<ImageView>({{0, 0}, {40, 40}});
  view->setImage(graphics::Image::animatedImage({solid(4, 4, 50), solid(4, 4, 100), solid(4, 4, 150)}, {0.1, 0.3, 0.2},
                                                2));
  auto shownRed = [&] { return int(std::lround(view->displayedImage().pixelColor(0, 0).red * 255)); };
  display_->step(0.15);
  EXPECT_EQ(shownRed(), 50) << "out of a window it waits on its first frame";
  root_->addSubview(view);
  struct Step {
    double seconds;
    int red;
  } steps[] = {{0.05, 50}, {0.1, 100}, {0.2, 100}, {0.1, 150}, {0.2, 50}, {0.1, 100}, {0.5, 150}, {1.0, 150}};
  double at = 0;
  for (const Step& s : steps) {
    display_->step(s.seconds);
    at += s.seconds;
    EXPECT_EQ(shownRed(), s.red) << "at " << at << " s (two passes of 0.6 s, then the last frame stays)";
  }
  auto shot = display_->snapshotView(view);
  EXPECT_NEAR(shot.pixelColor(int(20 * shot.scale()), int(20 * shot.scale())).red, 150 / 255.0, 2 / 255.0);

  view->removeFromSuperview();
  root_->addSubview(view);
  // Taking the view out and adding it back restarts the animation, so 0.15 seconds later frame 1
  // (red 100) is showing.
  EXPECT_EQ(shownRed(), 50) << "back in a window, it plays again from the start";
  display_->step(0.15);
  EXPECT_EQ(shownRed(), 100);
}

TEST_F(ControlsTest, ImageViewPlacesItsImageByContentMode) {
  struct Case {
    ContentMode mode;
    // Row 2 is covered only when the mode fills the view's height. Aspect-fit and centre leave the
    // 20-point-high image in the middle band, while row 20 is covered in every mode.
    bool topRowFilled;  // a 40 x 20 picture in a 40 x 40 view
  } cases[] = {{ContentMode::ScaleToFill, true}, {ContentMode::ScaleAspectFit, false},
               {ContentMode::ScaleAspectFill, true}, {ContentMode::Center, false}};
  for (const auto& c : cases) {
    auto view = View::create<ImageView>({{0, 0}, {40, 40}});
    view->setImage(solid(40, 20, 255));
    view->setContentMode(c.mode);
    root_->addSubview(view);
    auto shot = display_->snapshotView(view);
    double s = shot.scale();
    EXPECT_EQ(shot.pixelColor(static_cast<int>(20 * s), static_cast<int>(2 * s)).alpha > 0.5, c.topRowFilled)
        << static_cast<int>(c.mode);
    EXPECT_GT(shot.pixelColor(static_cast<int>(20 * s), static_cast<int>(20 * s)).alpha, 0.5);
    view->removeFromSuperview();
  }
}

// A label's single-line size, its wrapped height with no line limit, and its height capped at two
// lines all come from sizeThatFits.
TEST_F(ControlsTest, LabelMeasuresLinesAndKeepsItsLimit) {
  auto label = View::create<Label>();
  label->setFont(graphics::Font::systemFont(16));
  label->setText("运单号:");
  graphics::Size one = label->sizeThatFits({0, 0});
  EXPECT_GT(one.width, 30);
  EXPECT_LT(one.height, 30);
  label->setText("将二维码对准方框，即可自动扫描将二维码对准方框，即可自动扫描");
  label->setNumberOfLines(0);
  // With no line limit and a width of 100, the long text wraps to more than three lines.
  graphics::Size wrapped = label->sizeThatFits({100, 0});
  EXPECT_LE(wrapped.width, 100);
  EXPECT_GT(wrapped.height, 3 * one.height);
  label->setNumberOfLines(2);
  EXPECT_NEAR(label->sizeThatFits({100, 0}).height, 2 * one.height, one.height * 0.3);
  EXPECT_FALSE(label->isUserInteractionEnabled());
}

// Text taller than its label overflows the frame, whole, as on the phone
// platform where views do not clip unless asked: 12-point Chinese text in a
// 12-point-high label (a hint under the my-cabinets scan button) keeps the
// lower part of its glyphs.
TEST_F(ControlsTest, LabelTallerThanItsFrameDrawsItsGlyphsWhole) {
  const std::string hint = "扫描澜舟智能终端二维码即可收藏到您的app";
  auto place = [&](double y, double height) {
    auto label = View::create<Label>(graphics::Rect{{10, y}, {300, height}});
    label->setFont(graphics::Font::systemFont(12));
    label->setText(hint);
    root_->addSubview(label);
    return label;
  };
  // One label gets its fitted height and the other a 12-point frame, so their ink can be compared.
  auto free = place(100, 0);
  free->setFrame({{10, 100}, {300, free->sizeThatFits({300, 0}).height}});
  ASSERT_GT(free->frame().size.height, 12) << "the lines are taller than the tight frame";
  auto tight = place(200, 12);
  display_->settle();
  graphics::Image shot = display_->snapshot();

  struct Ink {
    int top = -1, bottom = -1;  // device rows with ink
    double amount = 0;
  };
  const double s = shot.scale();
  // Scans the label's width from 20 points above its frame to 20 below, adding up darkness (1 -
  // red) of pixels darker than 0.05. The top and bottom rows come only from pixels darker than
  // 0.5.
  auto inkAround = [&](const std::shared_ptr<Label>& label) {
    Ink ink;
    const graphics::Rect f = label->frame();
    for (int y = static_cast<int>((f.origin.y - 20) * s); y < static_cast<int>((graphics::maxY(f) + 20) * s); ++y) {
      for (int x = static_cast<int>(10 * s); x < static_cast<int>(310 * s); ++x) {
        const double dark = 1 - shot.pixelColor(x, y).red;
        if (dark < 0.05) continue;
        ink.amount += dark;
        if (dark > 0.5) {
          if (ink.top < 0) ink.top = y;
          ink.bottom = y;
        }
      }
    }
    return ink;
  };
  const Ink whole = inkAround(free), drawn = inkAround(tight);
  ASSERT_GT(whole.amount, 0);
  // Glyph extents match to within one device row, so the tight frame cuts off no row.
  EXPECT_NEAR(drawn.bottom - drawn.top, whole.bottom - whole.top, 1) << "every row of the glyphs";
  // (At different fractions of a pixel, the two antialias a little differently.)
  EXPECT_NEAR(drawn.amount, whole.amount, whole.amount * 0.06);
  // Centred on the frame, the glyphs reach beyond it.
  EXPECT_GE(drawn.bottom, static_cast<int>(212 * s)) << "below the frame";
}

// A page-control tap right of centre moves to the next page, out-of-range pages are clamped, and
// only user changes send value-changed.
TEST_F(ControlsTest, PageControlAndSwitchReportValueChanges) {
  auto pages = View::create<PageControl>({{0, 500}, {320, 30}});
  pages->setNumberOfPages(3);
  int pageChanges = 0;
  pages->addAction([&](Control&) { ++pageChanges; }, kControlEventValueChanged);
  root_->addSubview(pages);
  display_->tap({300, 515});
  EXPECT_EQ(pages->currentPage(), 1);
  pages->setCurrentPage(7);
  // Page 7 of three is clamped to the last index, 2, and setting it from code added no change
  // event.
  EXPECT_EQ(pages->currentPage(), 2) << "kept within the pages";
  EXPECT_EQ(pageChanges, 1);

  auto toggle = View::create<Switch>({{10, 10}, {200, 200}});
  // The requested 200 × 200 frame is ignored in favour of the switch's fixed size.
  EXPECT_EQ(toggle->frame().size, Switch::kSize);
  root_->addSubview(toggle);
  int switchChanges = 0;
  toggle->addAction([&](Control&) { ++switchChanges; }, kControlEventValueChanged);
  display_->tap(screenCenter(toggle));
  EXPECT_TRUE(toggle->isOn());
  toggle->setOn(false, false);
  EXPECT_EQ(switchChanges, 1) << "changes by code send nothing";
}

// Records each action it receives; the done action records the tapped item's title.
class Helper final : public base::Object {
 public:
  void didClickButtonPrevious() { calls.push_back("previous"); }
  void didClickButtonDone(BarButtonItem& item) { calls.push_back("done:" + item.title()); }
  std::vector<std::string> calls;
};

// A flexible space pushes the items after it to the right edge, less an 8-point margin, and a
// disabled item's button neither enables nor sends its action.
TEST_F(ControlsTest, ToolbarLaysOutItemsAndSendsTheirActions) {
  auto helper = std::make_shared<Helper>();
  auto previous = BarButtonItem::itemWithTitle("上一项", BarButtonItemStyle::Done, helper,
                                               &Helper::didClickButtonPrevious);
  // This item is given no action.
  auto next = BarButtonItem::itemWithTitle("下一项", BarButtonItemStyle::Done, helper, {});
  auto space = BarButtonItem::itemWithSystemItem(BarButtonSystemItem::FlexibleSpace, {}, {});
  auto done = BarButtonItem::itemWithTitle("完成", BarButtonItemStyle::Done, helper, &Helper::didClickButtonDone);
  auto bar = View::create<Toolbar>({{0, 500}, {320, 40}});
  bar->setBarStyle(BarStyle::BlackTranslucent);
  bar->setItems({previous, next, space, done});
  root_->addSubview(bar);
  bar->layoutIfNeeded();
  auto doneButton = done->button();
  ASSERT_TRUE(doneButton);
  EXPECT_NEAR(graphics::maxX(doneButton->frame()), 320 - 8, 0.5) << "pushed right by the flexible space";
  EXPECT_LT(graphics::maxX(previous->button()->frame()), graphics::minX(next->button()->frame()));

  previous->setEnabled(false);
  EXPECT_FALSE(previous->button()->isEnabled());
  display_->tap(screenCenter(previous->button()));
  display_->tap(screenCenter(doneButton));
  // The tap on the disabled item sent nothing, so only the done action is recorded.
  EXPECT_EQ(helper->calls, (std::vector<std::string>{"done:完成"}));
}

}  // namespace
}  // namespace platform::ui
