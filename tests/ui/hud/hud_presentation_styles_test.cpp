/*
 * Parameterised tests run each presentation style through a show and a dismissal on the fixture's
 * test clock. They check the layer's anchor point, that each animation is still running just
 * before its stated duration and gone just after, and when the box and the HUD window leave. The
 * other tests cover a dismissal queued behind a drop-in, a fade-in starting from the opacity on
 * screen, the drop-in's rotation keyframes, the swing-in's start off the right edge, and the HUD
 * window turning only when the application's root allows it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "hud_fixture.h"
#include "platform/device/device.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/timing_function.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

// One style's expectations: showSeconds and dismissSeconds are the durations of its animations,
// where 0 means no animation is added; overlayGoneAfter is when the HUD window must be gone,
// counted from the dismissal; anchor is the anchor point the style gives the layer.
struct StyleCase {
  const char* name;
  PVProgressHUDPresentationStyle style;
  double showSeconds;
  double dismissSeconds;
  double overlayGoneAfter;  // seconds after the dismissal began
  g::Point anchor;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class PresentationStyleTest : public HudTest, public ::testing::WithParamInterface<StyleCase> {
 protected:
  // Whether the box shows at `target` upright and opaque.
  static bool atRest(const std::shared_ptr<ui::Layer>& shown, g::Point target) {
    // Callers pass the presentation layer, so this sees animated values rather than model ones;
    // position must be within half a point on each axis, and opacity and transform within 0.001.
    return std::abs(shown->position().x - target.x) < 0.5 && std::abs(shown->position().y - target.y) < 0.5 &&
           std::abs(shown->opacity() - 1.0) < 1e-3 &&
           g::nearlyEqual(shown->transform(), g::kTransform3DIdentity, 1e-3);
  }
};

TEST_P(PresentationStyleTest, ShowAndDismissEndAtTheirDurations) {
  const StyleCase& c = GetParam();
  auto hud = makeHUD(c.style);
  const auto& box = hud->hud();
  const auto& layer = box->layer();
  hud->showHUDWithTitle("样式", c.name, std::nullopt, {}, {});
  EXPECT_TRUE(hud->isVisible());
  EXPECT_EQ(layer->anchorPoint(), c.anchor);
  // The target depends on the anchor the style set, so it is asked of the HUD rather than taken as
  // the screen centre.
  const g::Point target = hud->windowCenterForHUDAnchor(layer->anchorPoint());
  EXPECT_EQ(layer->position(), target) << "the model value is the final one from the start";

  if (c.showSeconds > 0) {
    auto running = layer->animationForKey(kPVHudShowAnimationKey);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->valueForKey(kPVHudAnimationNameKey).asString() != nullptr
                  ? *running->valueForKey(kPVHudAnimationNameKey).asString()
                  : std::string(),
              kPVHudPresentAnimationName);
    // Brackets the end of the show: half-way, then 0.03 s before the end, then 0.03 s after; for
    // drop (1.5 s) the checks fall at 0.75 s, 1.47 s and 1.53 s.
    step(c.showSeconds / 2);
    EXPECT_FALSE(atRest(onScreen(box), target)) << "still on its way in half-way through";
    step(c.showSeconds / 2 - 0.03);
    EXPECT_TRUE(layer->animationForKey(kPVHudShowAnimationKey)) << "not over before its duration";
    step(0.06);
  } else {
    // Styles with showSeconds 0 add no show animation, so settling the display is enough before
    // the rest check.
    EXPECT_FALSE(layer->animationForKey(kPVHudShowAnimationKey));
    display_->settle();
  }
  EXPECT_FALSE(layer->animationForKey(kPVHudShowAnimationKey));
  EXPECT_TRUE(atRest(onScreen(box), target)) << "position " << onScreen(box)->position().x << ","
                                             << onScreen(box)->position().y << " opacity "
                                             << onScreen(box)->opacity();
  step(0.3);
  EXPECT_NEAR(hud->overlayView()->layer()->presentationLayer()->opacity(), 1.0, 1e-6);

  hud->dismissHUD();
  EXPECT_FALSE(hud->isVisible());
  if (c.dismissSeconds > 0) {
    ASSERT_TRUE(layer->animationForKey(kPVHudDismissAnimationKey));
    // Same ±0.03 s bracket as the show: for fade (0.55 s) the box is still under the HUD at 0.52 s
    // and gone at 0.58 s.
    step(c.dismissSeconds - 0.03);
    EXPECT_EQ(box->superview().get(), hud.get()) << "still leaving";
    step(0.06);
    EXPECT_EQ(box->superview(), nullptr) << "the box has left at the end of its dismissal";
  } else {
    // Without a dismiss animation the HUD view itself is already out of its window and the layer's
    // model opacity is 0.
    EXPECT_EQ(hud->superview(), nullptr) << "without animation the HUD view leaves at once";
    EXPECT_EQ(layer->opacity(), 0.0);
  }
  // Moves from just past the dismissal's end to 0.05 s past overlayGoneAfter: for drop, 0.78 s
  // have passed and this 0.4 s step ends at 1.18 s, beyond 1.1; for none the step is 0.05 s.
  step(c.overlayGoneAfter - c.dismissSeconds + 0.05);
  EXPECT_EQ(hud->hudWindow(), nullptr) << "the overlay has faded and the window is gone";
  EXPECT_FALSE(box->activityIndicator()->isAnimating()) << "nothing ticks off screen";
}

// Drop and the swings anchor at the top edge's centre, balloon at the bottom's, the rest at the
// centre; the last row casts 12 to the enum and expects exactly what None does.
INSTANTIATE_TEST_SUITE_P(
    Styles, PresentationStyleTest,
    ::testing::Values(
        StyleCase{"drop", PVProgressHUDPresentationStyle::Drop, 1.5, 0.75, 1.1, {0.5, 0.0}},
        StyleCase{"expand", PVProgressHUDPresentationStyle::Expand, 0.25, 0.35, 0.75, {0.5, 0.5}},
        StyleCase{"shrink", PVProgressHUDPresentationStyle::Shrink, 0.25, 0.35, 0.75, {0.5, 0.5}},
        StyleCase{"swing_left", PVProgressHUDPresentationStyle::SwingLeft, 0.75, 0.75, 0.75, {0.5, 0.0}},
        StyleCase{"swing_right", PVProgressHUDPresentationStyle::SwingRight, 0.75, 0.75, 0.75, {0.5, 0.0}},
        StyleCase{"balloon", PVProgressHUDPresentationStyle::Balloon, 1.5, 0.75, 0.75, {0.5, 1.0}},
        StyleCase{"fade", PVProgressHUDPresentationStyle::Fade, 0.25, 0.55, 0.75, {0.5, 0.5}},
        StyleCase{"none", PVProgressHUDPresentationStyle::None, 0, 0, 0, {0.5, 0.5}},
        StyleCase{"beyond_none", static_cast<PVProgressHUDPresentationStyle>(12), 0, 0, 0, {0.5, 0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Drop's show lasts 1.5 s, so a dismissal at 0.5 s is queued; 1.05 s later (1.55 s in all) the
// show has ended, the queued dismiss animation runs, and the overlay's model alpha is already 0.
TEST_F(HudTest, DismissalDuringShowWaitsAndKeepsTheBoxOnScreenUntilThen) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Drop);
  const auto& layer = hud->hud()->layer();
  hud->showHUDWithTitle("掉落", std::nullopt, std::nullopt, {}, {});
  step(0.5);
  const g::Point target = hud->windowCenterForHUDAnchor(layer->anchorPoint());
  hud->dismissHUD();
  EXPECT_TRUE(hud->queuedDismissAnimation()) << "queued behind the running show";
  EXPECT_EQ(layer->position(), target) << "a queued drop dismissal leaves the model values alone";
  EXPECT_TRUE(g::nearlyEqual(layer->transform(), g::kTransform3DIdentity));
  step(1.05);
  EXPECT_FALSE(hud->queuedDismissAnimation());
  EXPECT_TRUE(layer->animationForKey(kPVHudDismissAnimationKey)) << "runs once the show has ended";
  EXPECT_NEAR(hud->overlayView()->alpha(), 0.0, 1e-9) << "the fade-out was chained behind the show";
  step(2.0);
  EXPECT_EQ(hud->hudWindow(), nullptr);
}

TEST_F(HudTest, FadeInStartsFromWhatIsOnScreen) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Fade);
  const auto& layer = hud->hud()->layer();
  auto fresh = std::static_pointer_cast<ui::BasicAnimation>(hud->fadeInAnimation());
  EXPECT_EQ(std::get<double>(fresh->fromValue()), 0.0) << "a reset box starts transparent";
  layer->setOpacity(0.0);
  auto fadeOut = ui::BasicAnimation::animationWithKeyPath("opacity");
  fadeOut->setFromValue(1.0);
  fadeOut->setToValue(0.0);
  fadeOut->setDuration(1.0);
  fadeOut->setTimingFunction(ui::TimingFunction::linear());
  layer->addAnimation(fadeOut, "test");
  step(0.4);
  auto resumed = std::static_pointer_cast<ui::BasicAnimation>(hud->fadeInAnimation());
  EXPECT_NEAR(std::get<double>(resumed->fromValue()), 0.6, 0.02);
  layer->removeAnimationForKey("test");
  layer->setOpacity(1.0);
}

TEST_F(HudTest, DropInBouncesFromARandomAngle) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::Drop);
  for (int i = 0; i < 20; ++i) {
    auto rotation = std::static_pointer_cast<ui::KeyframeAnimation>(
        hud->dropInAnimationRotationAnimationWithInitialAngle(0.1, {0, 0.25, 0.35, 0.55, 0.7, 1.0}));
    ASSERT_EQ(rotation->values().size(), 5u);
    const double expected[] = {0.1, -0.085, 0.06, -0.03, 0};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(std::get<double>(rotation->values()[k]), expected[k], 1e-12);
    const double r = PVProgressHUD::randomFraction();
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 0.999 + 1e-6) << "drawn in single precision";
    EXPECT_NEAR(r * 1000, std::round(r * 1000), 1e-3) << "in steps of 0.001";
  }
}

// The swing-in path starts at y 0 and x equal to the screen width 375 plus the box's width, so the
// whole box begins beyond the right edge.
TEST_F(HudTest, SwingFromTheRightStartsBeyondTheRightEdge) {
  auto hud = makeHUD(PVProgressHUDPresentationStyle::SwingRight);
  hud->showHUDWithTitle("摆动", std::nullopt, std::nullopt, {}, {});
  auto group = std::static_pointer_cast<ui::AnimationGroup>(hud->swingInAnimationFromLeft(false));
  auto position = std::static_pointer_cast<ui::KeyframeAnimation>(group->animations().front());
  ASSERT_TRUE(position->path());
  const g::Point start = position->path()->elements().front().points[0];
  EXPECT_DOUBLE_EQ(start.x, 375 + hud->hud()->frame().size.width);
  EXPECT_DOUBLE_EQ(start.y, 0);
  step(2.0);
}

class AnyOrientationRoot : public ui::ViewController {
 public:
  ui::InterfaceOrientationMask supportedInterfaceOrientations() const override { return ui::kInterfaceOrientationMaskAll; }
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }
};

// The device turns; the HUD turns with the interface only where the
// application's root allows it, and then swings in across the turned screen.
TEST_F(HudTest, HudFollowsTheDeviceWhereTheRootAllowsIt) {
  using platform::device::Device;
  using platform::device::DeviceOrientation;
  auto hud = makeHUD(PVProgressHUDPresentationStyle::SwingRight);
  hud->showHUDWithTitle("摆动", std::nullopt, std::nullopt, {}, {});
  step(2.0);
  auto hudWindow = hud->hudWindow();
  ASSERT_TRUE(hudWindow);

  // With the fixture's portrait-only default root the HUD window keeps its portrait size although
  // the device turned.
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(hudWindow->frame().size, (g::Size{375, 667})) << "the portrait root keeps the interface upright";
  Device::current().setOrientation(DeviceOrientation::Portrait);

  // After AnyOrientationRoot is installed, the same turn gives the HUD window a 667 x 375 frame,
  // centre x 333.5 (667 / 2), and the swing-in starts at 667 plus the box's width.
  appWindow_->setRootViewController(ui::ViewController::create<AnyOrientationRoot>());
  Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(hudWindow->frame().size, (g::Size{667, 375}));
  EXPECT_NEAR(hud->windowCenterForHUDAnchor({0.5, 0.5}).x, 333.5, 1.0) << "the turned window's centre";
  auto group = std::static_pointer_cast<ui::AnimationGroup>(hud->swingInAnimationFromLeft(false));
  auto position = std::static_pointer_cast<ui::KeyframeAnimation>(group->animations().front());
  ASSERT_TRUE(position->path());
  EXPECT_DOUBLE_EQ(position->path()->elements().front().points[0].x, 667 + hud->hud()->frame().size.width);
  // Device::current() is not reset by the fixture's SetUp or TearDown, so the test turns it back
  // to portrait itself.
  Device::current().setOrientation(DeviceOrientation::Portrait);
}

}  // namespace
}  // namespace courier::hud
