// Rendering the window tree into pixels: colours, opacity groups,
// transforms, corner masks, clipping, shadows, z ordering, window levels,
// shape layers, view snapshots and a PNG artifact.
#include <cmath>
#include <filesystem>
#include <numbers>

#include "core_fixture.h"
#include "platform/graphics/context.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/shape_layer.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

using CoreRenderTest = CoreTest;

std::shared_ptr<View> filledBox(const g::Rect& frame, g::Color color) {
  auto v = View::create<View>(frame);
  v->setBackgroundColor(color);
  return v;
}

TEST_F(CoreRenderTest, OpacityTransformsAndCornerMasks) {
  // Half-transparent red over white gives pink.
  window_->addSubview(filledBox(g::makeRect(0, 0, 100, 100), g::withAlpha(g::kRedColor, 1)));
  // The box just added is faded to 0.5, so red over white gives (1, 0.5, 0.5).
  window_->subviews().back()->setAlpha(0.5);
  // Rotated 45 degrees: the centre is blue, the old corner is not.
  auto rotated = filledBox(g::makeRect(150, 0, 100, 100), g::kBlueColor);
  // Turned about its centre (200, 50), the square's corner moves to 50 times the square root of 2,
  // about 70.7 points straight down, so y = 118 is still blue while (152, 2) is now outside.
  rotated->setTransform(g::makeRotation(std::numbers::pi / 4));
  window_->addSubview(rotated);
  // Rounded and masked: the corner shows the window, the child is clipped.
  auto rounded = filledBox(g::makeRect(0, 150, 100, 100), g::kGreenColor);
  rounded->layer()->setCornerRadius(30);
  rounded->setClipsToBounds(true);
  // The child spans local 50 to 150; clipping keeps local (80, 80) but cuts off screen (120, 230),
  // which is past the rounded view's right edge at 100.
  rounded->addSubview(filledBox(g::makeRect(50, 50, 100, 100), g::kBlackColor));
  window_->addSubview(rounded);
  // An opacity group: two overlapping children at 0.5 do not show each
  // other through.
  auto group = View::create<View>(g::makeRect(200, 200, 100, 100));
  group->addSubview(filledBox(g::makeRect(0, 0, 100, 100), g::kRedColor));
  group->addSubview(filledBox(g::makeRect(0, 0, 100, 100), g::kBlueColor));
  // Blue covers red inside the group and the group is faded as a whole, so white shows through at
  // half: (0.5, 0.5, 1), with no red.
  group->setAlpha(0.5);
  window_->addSubview(group);

  auto shot = display_->snapshot();
  // 375 x 667 points at scale 2 gives 750 x 1334 pixels.
  EXPECT_EQ(shot.pixelWidth(), 750);
  EXPECT_EQ(shot.pixelHeight(), 1334);
  EXPECT_TRUE(colorNear(screenColor(shot, 50, 50), g::Color{1, 0.5, 0.5, 1}));
  EXPECT_TRUE(colorNear(screenColor(shot, 200, 50), g::kBlueColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 152, 2), g::kWhiteColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 200, 118), g::kBlueColor));  // the rotated corner reaches down
  EXPECT_TRUE(colorNear(screenColor(shot, 2, 152), g::kWhiteColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 30, 180), g::kGreenColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 80, 230), g::kBlackColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 120, 230), g::kWhiteColor));  // clipped
  EXPECT_TRUE(colorNear(screenColor(shot, 250, 250), g::Color{0.5, 0.5, 1, 1}));
  display_->writeSnapshot("core_render_opacity_transforms_masks");
}

TEST_F(CoreRenderTest, ZPositionOrdersSiblingsOnScreenButNotInRenderInContext) {
  auto parent = View::create<View>(g::makeRect(0, 0, 100, 100));
  auto front = Layer::layer();
  front->setFrame(g::makeRect(0, 0, 100, 100));
  front->setBackgroundColor(g::kRedColor);
  // front is added first, so it is under back in sublayer order; zPosition 1 lifts it on screen
  // only.
  front->setZPosition(1);
  auto back = Layer::layer();
  back->setFrame(g::makeRect(0, 0, 100, 100));
  back->setBackgroundColor(g::kBlueColor);
  parent->layer()->addSublayer(front);
  parent->layer()->addSublayer(back);
  window_->addSubview(parent);
  auto shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 50, 50), g::kRedColor));

  g::Context context({100, 100}, 1);
  parent->layer()->renderInContext(context);
  // Rendering into a context follows sublayer order, so back, added last, covers front and the
  // centre is blue.
  EXPECT_TRUE(colorNear(context.colorAt({50, 50}), g::kBlueColor));
}

TEST_F(CoreRenderTest, ShadowsBordersHiddenAndWindowLevels) {
  auto shadowed = filledBox(g::makeRect(50, 50, 100, 100), g::kWhiteColor);
  shadowed->layer()->setShadowOpacity(1);
  // With radius 0 the shadow is a solid block shifted 20 points down; the box ends at y = 150, so
  // y = 160 shows black.
  shadowed->layer()->setShadowOffset({0, 20});
  shadowed->layer()->setShadowRadius(0);
  // The border runs along the inside of the edge, so x = 51 is within its 4 points.
  shadowed->layer()->setBorderWidth(4);
  shadowed->layer()->setBorderColor(g::kRedColor);
  window_->addSubview(shadowed);
  auto hidden = filledBox(g::makeRect(200, 50, 50, 50), g::kBlackColor);
  hidden->setHidden(true);
  window_->addSubview(hidden);

  auto top = View::create<Window>(g::makeRect(0, 400, 375, 100));
  // top covers y 400 to 500 and below covers 450 to 550; at y = 470 both overlap and the higher
  // level wins.
  top->setWindowLevel(kWindowLevelStatusBar);
  top->setBackgroundColor(g::kGreenColor);
  top->setHidden(false);
  auto below = View::create<Window>(g::makeRect(0, 450, 375, 100));
  below->setBackgroundColor(g::kBlueColor);
  below->makeKeyAndVisible();  // shown later, but of a lower level

  auto shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 100, 160), g::kBlackColor));   // the shadow below
  EXPECT_TRUE(colorNear(screenColor(shot, 100, 100), g::kWhiteColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 51, 100), g::kRedColor));      // the border
  EXPECT_TRUE(colorNear(screenColor(shot, 225, 75), g::kWhiteColor));    // hidden
  EXPECT_TRUE(colorNear(screenColor(shot, 10, 470), g::kGreenColor));    // status-bar level on top
  EXPECT_TRUE(colorNear(screenColor(shot, 10, 520), g::kBlueColor));
  EXPECT_EQ(Application::sharedApplication().windows().back(), top);
  auto hiddenWindow = View::create<Window>();
  // Counted are window_, top, below and hiddenWindow; hiddenWindow is never shown, so three are
  // visible.
  EXPECT_EQ(Application::sharedApplication().windows().size(), 4u);
  EXPECT_EQ(Application::sharedApplication().visibleWindows().size(), 3u);
  // Touches go to the topmost visible window.
  EXPECT_EQ(Application::sharedApplication().windowForPoint({10, 470}), top);
  EXPECT_EQ(Application::sharedApplication().windowForPoint({10, 520}), below);
  EXPECT_EQ(Application::sharedApplication().windowForPoint({10, 10}), window_);
}

TEST_F(CoreRenderTest, MaskLayerLetsTheLayerShowOnlyWhereItHasAlpha) {
  auto masked = filledBox(g::makeRect(0, 0, 100, 100), g::kRedColor);
  auto mask = ShapeLayer::layer();
  mask->setFrame(masked->bounds());
  // The mask covers only the left half, so the right half of the box shows the window's white.
  mask->setPath(g::Path::rect(g::makeRect(0, 0, 50, 100)));
  mask->setFillColor(g::kBlackColor);
  masked->layer()->setMask(mask);
  window_->addSubview(masked);
  auto shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 25, 50), g::kRedColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 75, 50), g::kWhiteColor));
}

TEST_F(CoreRenderTest, ShapeLayerStrokesOnlyTheStrokedPart) {
  auto shape = ShapeLayer::layer();
  shape->setFrame(g::makeRect(0, 0, 200, 20));
  g::Path line;
  line.moveTo({0, 10});
  line.addLineTo({200, 10});
  shape->setPath(line);
  shape->setFillColor(g::kClearColor);
  shape->setStrokeColor(g::kRedColor);
  shape->setLineWidth(10);
  // A strokeEnd of 0.5 strokes the first 100 of the line's 200 points.
  shape->setStrokeEnd(0.5);
  window_->layer()->addSublayer(shape);
  auto shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 50, 10), g::kRedColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 150, 10), g::kWhiteColor));

  // strokeEnd animates and is drawn at its presentation value.
  auto grow = BasicAnimation::animationWithKeyPath("strokeEnd");
  grow->setFromValue(0.5);
  grow->setToValue(1.0);
  grow->setDuration(1);
  shape->addAnimation(grow, "grow");
  // Halfway through, strokeEnd is at 0.75, so the stroke reaches 150 points, between the probes at
  // 140 and 160.
  step(0.5);
  shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 140, 10), g::kRedColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 160, 10), g::kWhiteColor));
}

// A drawRect override that calls the base first still draws; a view backed
// by a layer class of its own (and drawing nothing itself) shows that
// layer's drawing.
class BaseCallingView : public View {
 public:
  void drawRect(const g::Rect& rect, g::Context& context) override {
    // The green fill comes after the base call, so it is what the test sees.
    View::drawRect(rect, context);
    context.setFillColor(g::kGreenColor);
    context.fillRect(rect);
  }
};

class ShapeBackedView : public View {
 public:
  // The view uses the returned shape layer and has no drawRect of its own, so the blue square is
  // all it shows.
  std::shared_ptr<Layer> makeLayer() override {
    auto shape = ShapeLayer::layer();
    g::Path square;
    square.addRect(g::makeRect(0, 0, 40, 40));
    shape->setPath(square);
    shape->setFillColor(g::kBlueColor);
    return shape;
  }
};

TEST_F(CoreRenderTest, ViewsDrawThroughBaseCallsAndCustomLayers) {
  window_->addSubview(View::create<BaseCallingView>(g::makeRect(0, 0, 40, 40)));
  window_->addSubview(View::create<ShapeBackedView>(g::makeRect(100, 0, 40, 40)));
  auto shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 20, 20), g::kGreenColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 120, 20), g::kBlueColor));
}

TEST_F(CoreRenderTest, ViewSnapshotAndPngArtifact) {
  auto card = filledBox(g::makeRect(20, 300, 120, 80), g::kBlueColor);
  card->setTransform(g::makeScale(0.5, 0.5));  // ignored by the view snapshot
  card->addSubview(filledBox(g::makeRect(10, 10, 20, 20), g::kYellowColor));
  window_->addSubview(card);
  // The snapshot ignores the card's transform and is taken at scale 2: pixel (40, 40) is point
  // (20, 20) on the yellow child, pixel (200, 100) is point (100, 50) on the blue card.
  auto image = display_->snapshotView(card);
  EXPECT_EQ(image.size(), (g::Size{120, 80}));
  EXPECT_TRUE(colorNear(image.pixelColor(40, 40), g::kYellowColor));
  EXPECT_TRUE(colorNear(image.pixelColor(200, 100), g::kBlueColor));

  const auto path = display_->writeSnapshot("core_render_screen");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_GT(std::filesystem::file_size(path), 100u);
  // A name with folders in it stays inside the artifact folder.
  const auto inside = display_->writeSnapshot("../../escape");
  EXPECT_EQ(inside.parent_path(), path.parent_path());
  std::filesystem::remove(inside);
}

TEST_F(CoreRenderTest, FadeTransitionCrossFadesOldAndNewContents) {
  auto view = filledBox(g::makeRect(0, 0, 100, 100), g::kRedColor);
  window_->addSubview(view);
  // Settling first makes red the shown state that the transition fades from.
  display_->settle();
  View::transition(view, 1.0, kAnimationOptionTransitionCrossDissolve | kAnimationOptionCurveLinear,
                   [&] { view->setBackgroundColor(g::kBlueColor); });
  step(0.5);
  auto shot = display_->snapshot();
  // Halfway through a linear cross fade, red and blue mix half and half into (0.5, 0, 0.5),
  // checked to within 0.05.
  EXPECT_TRUE(colorNear(screenColor(shot, 50, 50), g::Color{0.5, 0, 0.5, 1}, 0.05));
  step(0.5);
  shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 50, 50), g::kBlueColor));
}

}  // namespace
}  // namespace platform::ui::testing
