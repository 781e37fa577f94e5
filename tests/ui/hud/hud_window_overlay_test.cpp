/*
 * Tests the dimming overlay and the HUD window's presentation controller. They cover each overlay
 * mode's drawn alpha at the centre and a corner, the gradient rebuilt from an overlay colour, and
 * taps stopped even without dimming. They also cover the controller answering rotation and
 * status-bar questions as the application's root does, or with defaults when there is no
 * application window, and the half-point snapping of layer positions.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hud_fixture.h"
#include "platform/ui/views/gesture_recognizer.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace courier::hud {
namespace {

using testing::HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

// centerAlpha and cornerAlpha are the overlay's drawn alpha at the screen centre and near its
// top-left corner, each checked within 0.02.
struct OverlayCase {
  const char* name;
  PVProgressHUDOverlayMode mode;
  double centerAlpha;
  double cornerAlpha;
};
void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }

class OverlayDrawingTest : public HudTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayDrawingTest, DimsByMode) {
  const OverlayCase& c = GetParam();
  auto overlay = PVProgressHUDOverlayView::create({{0, 0}, {375, 667}}, c.mode);
  const g::Image image = display_->snapshotView(overlay);
  // At scale 2, pixel (375, 667) is point (187.5, 333.5), the centre, and pixel (2, 2) is point
  // (1, 1).
  EXPECT_NEAR(image.pixelColor(375, 667).alpha, c.centerAlpha, 0.02);
  EXPECT_NEAR(image.pixelColor(2, 2).alpha, c.cornerAlpha, 0.02);
}

// The radial gradient is clear at the centre and darkens outward, the linear tint is an even 0.3,
// and None draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Modes, OverlayDrawingTest,
    ::testing::Values(OverlayCase{"radial_gradient", PVProgressHUDOverlayMode::RadialGradient, 0.0, 0.47},
                      OverlayCase{"linear_tint", PVProgressHUDOverlayMode::LinearTint, 0.3, 0.3},
                      OverlayCase{"none", PVProgressHUDOverlayMode::None, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A fresh overlay's colour is fully clear; setting one rebuilds a three-stop gradient ending in
// that colour at half alpha, so the corner shows red at about 0.47 alpha.
TEST_F(HudTest, OverlayColourRebuildsTheGradient) {
  auto overlay = PVProgressHUDOverlayView::create({{0, 0}, {375, 667}});
  EXPECT_EQ(overlay->overlayColor(), (g::Color{0, 0, 0, 0}));
  overlay->setOverlayColor(g::kRedColor);
  ASSERT_EQ(overlay->gradient().stops.size(), 3u);
  EXPECT_EQ(overlay->gradient().stops.back().color, g::withAlpha(g::kRedColor, 0.5));
  const g::Color corner = display_->snapshotView(overlay).pixelColor(2, 2);
  EXPECT_NEAR(corner.red, 1.0, 0.02);
  // The corner lies 383 points out, short of the darkest ring at 440.
  EXPECT_NEAR(corner.alpha, 0.47, 0.02);
}

// The tapped view fills the screen under the HUD; with overlay mode None nothing is dimmed, yet
// the tap at (20, 20) still ends at the HUD window, and with presentation None settling is enough
// for the window to leave.
TEST_F(HudTest, OverlayModeNoneStillBlocksTapsBeneath) {
  int appTaps = 0;
  auto button = ui::View::create<ui::View>({{0, 0}, {375, 667}});
  button->addGestureRecognizer(ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>(
      [&](ui::GestureRecognizer&) { ++appTaps; }));
  appRoot_->view()->addSubview(button);
  auto hud = makeHUD(PVProgressHUDPresentationStyle::None);
  hud->setOverlayMode(PVProgressHUDOverlayMode::None);
  hud->showHUDWithTitle("加载", std::nullopt, std::nullopt, {}, {});
  display_->settle();
  display_->tap({20, 20});
  EXPECT_EQ(appTaps, 0);
  hud->dismissHUD();
  display_->settle();
  display_->tap({20, 20});
  EXPECT_EQ(appTaps, 1) << "taps reach the screen again once the HUD is gone";
}

// Refuses autorotation and allows only portrait, so the controller's answers can be told apart
// from the defaults checked further on.
class RotationRoot : public ui::ViewController {
 public:
  bool shouldAutorotate() const override { return false; }
  ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return ui::kInterfaceOrientationMaskPortrait;
  }
};

// The presentation controller, whose view is the HUD, answers with the rotation rules of the
// application window it records as oldWindow and with the application's status-bar settings.
TEST_F(HudTest, RootControllerAnswersAsTheApplicationsRoot) {
  auto root = ui::ViewController::create<RotationRoot>();
  appWindow_->setRootViewController(root);
  ui::Application::sharedApplication().setStatusBarHidden(true);
  ui::Application::sharedApplication().setStatusBarStyle(ui::StatusBarStyle::LightContent);

  auto hud = makeHUD(PVProgressHUDPresentationStyle::None);
  hud->showHUDWithTitle("旋转", std::nullopt, std::nullopt, {}, {});
  const auto& controller = hud->presentationViewController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->view(), hud);
  EXPECT_EQ(hud->hudWindow()->oldWindow(), appWindow_);
  EXPECT_FALSE(controller->shouldAutorotate());
  EXPECT_EQ(controller->supportedInterfaceOrientations(), ui::kInterfaceOrientationMaskPortrait);
  EXPECT_FALSE(controller->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
  EXPECT_TRUE(controller->prefersStatusBarHidden());
  EXPECT_EQ(controller->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
  ui::Application::sharedApplication().setStatusBarHidden(false);
}

// With the application window dropped there is no oldWindow, and the controller answers as a plain
// ViewController: default orientations and autorotation on.
TEST_F(HudTest, WithoutApplicationWindowTheRootControllerUsesDefaults) {
  appWindow_->setHidden(true);
  appWindow_.reset();
  appRoot_.reset();
  auto hud = makeHUD(PVProgressHUDPresentationStyle::None);
  hud->showHUDWithTitle("默认", std::nullopt, std::nullopt, {}, {});
  EXPECT_EQ(hud->hudWindow()->oldWindow(), nullptr);
  const auto& controller = hud->presentationViewController();
  EXPECT_EQ(controller->supportedInterfaceOrientations(), ui::ViewController().supportedInterfaceOrientations());
  EXPECT_TRUE(controller->shouldAutorotate());
}

// One axis of a square layer: its size, the coordinate asked for, the anchor used on both axes and
// the coordinate expected back.
struct CenterCase {
  const char* name;
  double size;
  double coordinate;
  double anchor;
  double expected;
};
void PrintTo(const CenterCase& c, std::ostream* os) { *os << c.name; }

class HalfPointTest : public ::testing::TestWithParam<CenterCase> {};

// A 151-point layer anchored at its centre and asked for 200 moves to 200.5, while coordinate 201,
// the even 150-point size and anchor 0 each come back unchanged.
TEST_P(HalfPointTest, MovesOnlyOddSizesOnEvenCoordinates) {
  const CenterCase& c = GetParam();
  auto layer = ui::Layer::layer();
  layer->setBounds({{0, 0}, {c.size, c.size}});
  layer->setAnchorPoint({c.anchor, c.anchor});
  const g::Point p = PVProgressHUD::antialiasedPositionPointForPoint({c.coordinate, c.coordinate}, *layer);
  EXPECT_DOUBLE_EQ(p.x, c.expected);
  EXPECT_DOUBLE_EQ(p.y, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfPointTest,
                         ::testing::Values(CenterCase{"odd_size_even_coordinate", 151, 200, 0.5, 200.5},
                                           CenterCase{"odd_size_odd_coordinate", 151, 201, 0.5, 201},
                                           CenterCase{"even_size_even_coordinate", 150, 200, 0.5, 200},
                                           CenterCase{"even_size_odd_coordinate", 150, 201, 0.5, 201},
                                           CenterCase{"edge_anchor_stays", 151, 200, 0.0, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace courier::hud
