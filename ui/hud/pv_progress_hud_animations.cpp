// The entrance and exit of the HUD box for each presentation style, and the
// glow of a pending cancel confirmation. Each show and dismiss operation
// sets the box layer's final model values inside one transaction with
// implicit actions off and hands one animation to the animation queue.

#include <cmath>
#include <numbers>
#include <random>

#include "platform/graphics/path.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"
#include "ui/hud/pv_progress_hud.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

constexpr double kPi = std::numbers::pi;

// Opens a transaction with implicit actions off for its scope.
class ActionlessTransaction {
 public:
  // Opens the transaction first and then turns implicit actions off, so every model change made
  // while the object lives applies without a default animation; only animations handed to the
  // queue explicitly will play.
  ActionlessTransaction() {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
  }
  // Commits when the object leaves scope, so all statements after its declaration in a method,
  // including the final model values, land together in one transaction.
  ~ActionlessTransaction() { ui::Transaction::commit(); }
  // Copying is deleted so that each begin is paired with exactly one commit.
  ActionlessTransaction(const ActionlessTransaction&) = delete;
  ActionlessTransaction& operator=(const ActionlessTransaction&) = delete;
};

g::Transform3D rotationZ(double radians) { return g::makeRotation3D(radians, 0, 0, 1); }

// The children run for the group's duration; callers set no child durations, so each child spans
// the whole group.
std::shared_ptr<ui::AnimationGroup> groupOf(std::vector<std::shared_ptr<ui::Animation>> animations,
                                            double duration) {
  auto group = ui::AnimationGroup::animation();
  group->setAnimations(std::move(animations));
  group->setDuration(duration);
  return group;
}

}  // namespace

// Draws an integer from 0 to 999 and divides by 1000, giving 0.000 to 0.999 in steps of 0.001. The
// engine is seeded once per thread, and the quotient goes through float, so it carries float
// rounding.
double PVProgressHUD::randomFraction() {
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<int> thousandths(0, 999);
  return static_cast<double>(static_cast<float>(thousandths(engine)) / 1000.0f);
}

// --- Fade ---

void PVProgressHUD::showWithFadeAnimation() {
  // Centers the anchor and clears any tilt or scale left by another style, so the fade happens on
  // an upright box placed by its center.
  ui::Layer& layer = hudLayer();
  layer.setAnchorPoint({0.5, 0.5});
  layer.setTransform(g::kTransform3DIdentity);
  ActionlessTransaction transaction;
  // The animation is built before the model opacity changes. fadeInAnimation checks whether the
  // opacity is already 1 to choose its start value. If setOpacity(1.0) ran first, the check would
  // always pass and every fade-in would restart from 0.
  executeShowAnimation(fadeInAnimation());
  // Model values are set to where the animation ends, so the box stays visible and centered once
  // the animation is removed.
  layer.setOpacity(1.0);
  layer.setPosition(windowCenterForHUDAnchor(layer.anchorPoint()));
}

void PVProgressHUD::dismissWithFadeAnimation() {
  ui::Layer& layer = hudLayer();
  layer.setAnchorPoint({0.5, 0.5});
  layer.setTransform(g::kTransform3DIdentity);
  ActionlessTransaction transaction;
  // fadeOutAnimation starts from the presentation opacity, so dismissing in the middle of a
  // fade-in continues from the visible value instead of jumping.
  executeDismissAnimation(fadeOutAnimation());
  layer.setOpacity(0.0);
  layer.setPosition(windowCenterForHUDAnchor(layer.anchorPoint()));
}

std::shared_ptr<ui::Animation> PVProgressHUD::fadeInAnimation() {
  ui::Layer& layer = hudLayer();
  auto fade = ui::BasicAnimation::animationWithKeyPath("opacity");
  // With the model already at 1 the fade starts from 0. Otherwise it starts from what is on
  // screen: a box faded to 0.4 fades in from 0.4.
  fade->setFromValue(layer.opacity() == 1.0 ? 0.0 : layer.presentationLayer()->opacity());
  fade->setToValue(1.0);
  fade->setDuration(0.25);
  return fade;
}

std::shared_ptr<ui::Animation> PVProgressHUD::fadeOutAnimation() {
  auto fade = ui::BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(hudLayer().presentationLayer()->opacity());
  fade->setToValue(0.0);
  fade->setDuration(0.55);
  return fade;
}

// --- Drop (also the exit of the swing styles) ---

void PVProgressHUD::showWithDropAnimation() {
  ui::Layer& layer = hudLayer();
  // A top-center anchor makes the position refer to the box's top edge.
  layer.setAnchorPoint({0.5, 0.0});
  const g::Point c = windowCenterForHUDAnchor(layer.anchorPoint());
  const double h = hud()->frame().size.height;
  ActionlessTransaction transaction;
  // Puts the box's center one box height above the window's top;
  // dropInAnimationPositionAnimationWithCenter starts its path from this center.
  hud()->setCenter({c.x, -h});
  layer.setOpacity(1.0);
  // dropAnimationIn queues its group itself, so the returned group is not needed here.
  dropAnimationIn();
}

std::shared_ptr<ui::Animation> PVProgressHUD::dropAnimationIn() {
  // 2/kPi is about 0.637, so the angle runs from about 0.064 to 0.191 radians. For example, r =
  // 0.5 gives 0.5 × 0.127 + 0.064 = 0.127.
  const double angle = randomFraction() * (2 / kPi) / 5 + (2 / kPi) / 10;
  ui::Layer& layer = hudLayer();
  const g::Point c = windowCenterForHUDAnchor(layer.anchorPoint());
  auto position = dropInAnimationPositionAnimationWithCenter(c);
  // The rotation reuses the position's key times so the rocking lines up with the path points. The
  // cast holds because the position builder returns a KeyframeAnimation.
  auto rotation = dropInAnimationRotationAnimationWithInitialAngle(
      angle, std::static_pointer_cast<ui::KeyframeAnimation>(position)->keyTimes());
  auto group = groupOf({position, rotation}, 1.5);
  executeShowAnimation(group);
  // The final model values are set after queuing, so the box rests at the center, upright, when
  // the 1.5 s group ends.
  layer.setPosition(c);
  layer.setTransform(g::kTransform3DIdentity);
  return group;
}

// Drops in a straight line to just left of and 2 above the target. It then makes three small
// curved hops, each ending within 5 points of the target, and the last one ends exactly on it.
std::shared_ptr<ui::Animation> PVProgressHUD::dropInAnimationPositionAnimationWithCenter(g::Point center) {
  const double cx = center.x, cy = center.y;
  g::Path path;
  path.moveTo(hud()->center());
  path.addLineTo({cx - 10, cy - 2});
  path.addCurveTo({cx, cy - 10}, {cx + 10, cy - 10}, {cx + 5, cy - 2});
  path.addCurveTo({cx + 7, cy - 7}, {cx, cy - 7}, {cx - 3, cy});
  path.addCurveTo({cx, cy - 4}, {cx, cy - 4}, {cx, cy});
  auto position = ui::KeyframeAnimation::animationWithKeyPath("position");
  position->setPath(path);
  position->setCalculationMode(ui::CalculationMode::Cubic);
  position->setKeyTimes({0, 0.25, 0.35, 0.55, 0.7, 1.0});
  position->setTimingFunction(ui::TimingFunction::linear());
  return position;
}

std::shared_ptr<ui::Animation> PVProgressHUD::dropInAnimationRotationAnimationWithInitialAngle(
    double angle, const std::vector<double>& keyTimes) {
  auto rotation = ui::KeyframeAnimation::animationWithKeyPath("transform.rotation.z");
  // The values alternate in sign and shrink, so the box rocks and settles upright. For angle
  // 0.127: 0.127, -0.108, 0.076, -0.038, 0.
  rotation->setValues({angle, -0.85 * angle, 0.6 * angle, -0.3 * angle, 0.0});
  rotation->setCalculationMode(ui::CalculationMode::Cubic);
  rotation->setTimingFunction(ui::TimingFunction::easeInEaseOut());
  rotation->setKeyTimes(keyTimes);
  return rotation;
}

void PVProgressHUD::dismissWithDropAnimation() {
  const double r1 = randomFraction();
  ui::Layer& layer = hudLayer();
  // Only the x of the current model position is kept; the box falls straight down.
  const double x = layer.position().x;
  // The window's height plus one box height places the top-anchored box fully below the bottom
  // edge.
  const double offscreenY = frame().size.height + hud()->frame().size.height;
  ActionlessTransaction transaction;
  executeDismissAnimation(dropAnimationOut());
  // The model is moved off screen only when no animation is attached under kPVHudShowAnimationKey;
  // otherwise position and transform stay as they are.
  if (!layer.animationForKey(kPVHudShowAnimationKey)) {
    layer.setPosition({x, offscreenY});
    // r1 × 2/kPi − 1/kPi spans about −0.318 to +0.318 radians, a random tilt either way.
    layer.setTransform(rotationZ(r1 * (2 / kPi) - 1 / kPi));
  }
}

// Starts from the model transform and position, not the presentation values, and drops to one box
// height below the window. easeIn makes the fall accelerate over 0.75 s.
std::shared_ptr<ui::Animation> PVProgressHUD::dropAnimationOut() {
  const double r2 = randomFraction();
  ui::Layer& layer = hudLayer();
  const double offscreenY = frame().size.height + hud()->frame().size.height;
  auto turn = ui::BasicAnimation::animationWithKeyPath("transform");
  turn->setFromValue(layer.transform());
  turn->setToValue(rotationZ(r2 * (2 / kPi) - 1 / kPi));
  auto fall = ui::BasicAnimation::animationWithKeyPath("position");
  fall->setFromValue(layer.position());
  fall->setToValue(g::Point{layer.position().x, offscreenY});
  auto group = groupOf({turn, fall}, 0.75);
  group->setTimingFunction(ui::TimingFunction::easeIn());
  group->setRemovedOnCompletion(true);
  return group;
}

// Both swing styles leave by the same drop as the drop style.
void PVProgressHUD::dismissWithSwingLeftAnimation() { dismissWithDropAnimation(); }
void PVProgressHUD::dismissWithSwingRightAnimation() { dismissWithDropAnimation(); }

// --- Expand and shrink ---

void PVProgressHUD::showWithExpandAnimation() { showWithScaleAnimation(false); }
// shrink = true means the box arrives from large and leaves by getting small; expand is the
// reverse.
void PVProgressHUD::showWithShrinkAnimation() { showWithScaleAnimation(true); }
void PVProgressHUD::dismissWithExpandAnimation() { dismissWithScaleAnimation(false); }
void PVProgressHUD::dismissWithShrinkAnimation() { dismissWithScaleAnimation(true); }

void PVProgressHUD::showWithScaleAnimation(bool shrink) {
  ui::Layer& layer = hudLayer();
  layer.setAnchorPoint({0.5, 0.5});
  layer.setPosition(windowCenterForHUDAnchor(layer.anchorPoint()));
  hud()->setAlpha(0.0);
  ActionlessTransaction transaction;
  layer.setTransform(g::kTransform3DIdentity);
  layer.setOpacity(1.0);
  // Entering with shrink, the scale goes 3.0, 0.9, 1.1, 1.0. With expand it goes 0.25, 1.1, 0.9,
  // 1.0, overshooting past 1 both times before settling.
  executeShowAnimation(shrinkAnimation(shrink, false));
}

void PVProgressHUD::dismissWithScaleAnimation(bool shrink) {
  ui::Layer& layer = hudLayer();
  ActionlessTransaction transaction;
  // Matches the last keyframe of the out animation, so the model agrees with the final frame after
  // the group is removed.
  const double end = shrink ? 0.25 : 3.0;
  layer.setTransform(g::makeScale3D(end, end, 1.0));
  layer.setOpacity(0.0);
  executeDismissAnimation(shrinkAnimation(shrink, true));
}

std::shared_ptr<ui::Animation> PVProgressHUD::shrinkAnimation(bool shrink, bool animateOut) {
  auto scale = ui::KeyframeAnimation::animationWithKeyPath("transform.scale");
  scale->setCalculationMode(ui::CalculationMode::Cubic);
  if (animateOut) {
    const double end = shrink ? 0.25 : 3.0;
    scale->setKeyTimes({0, 0.45, 1.0});
    // Leaving first swells against the direction of travel: shrink goes 1.0, 1.2, 0.25 and expand
    // goes 1.0, 0.8, 3.0.
    scale->setValues({1.0, shrink ? 1.2 : 0.8, end});
  } else {
    const double start = shrink ? 3.0 : 0.25;
    scale->setKeyTimes({0, 0.65, 0.8, 1.0});
    scale->setValues({start, shrink ? 0.9 : 1.1, shrink ? 1.1 : 0.9, 1.0});
  }
  auto fade = ui::BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(animateOut ? 1.0 : 0.0);
  fade->setToValue(animateOut ? 0.0 : 1.0);
  fade->setTimingFunction(ui::TimingFunction::easeIn());
  // Exits take 0.35 s and entrances 0.25 s; the opacity fade spans the same time.
  auto group = groupOf({scale, fade}, animateOut ? 0.35 : 0.25);
  group->setTimingFunction(ui::TimingFunction::easeOut());
  return group;
}

// --- Swing ---

void PVProgressHUD::showWithSwingInAnimationFromLeft(bool fromLeft) {
  ui::Layer& layer = hudLayer();
  // A top-center anchor makes the path below trace the box's top edge.
  layer.setAnchorPoint({0.5, 0.0});
  ActionlessTransaction transaction;
  layer.setOpacity(1.0);
  // The model is already at its final place, so the box stays there when the swing group ends.
  layer.setPosition(windowCenterForHUDAnchor(layer.anchorPoint()));
  executeShowAnimation(swingInAnimationFromLeft(fromLeft));
}

std::shared_ptr<ui::Animation> PVProgressHUD::swingInAnimationFromLeft(bool fromLeft) {
  // The window's frame follows the interface orientation (the screen's
  // bounds turn with it), so in every orientation its height is the span
  // the box swings through and its width the breadth it swings across.
  const g::Rect windowFrame = window_ ? window_->frame() : windowBounds();
  const double span = windowFrame.size.height;
  const double breadth = windowFrame.size.width;
  const double w = hud()->frame().size.width;
  const g::Point c = windowCenterForHUDAnchor(hudLayer().anchorPoint());

  double startX, firstControlX, secondControlX;
  std::vector<ui::AnimatableValue> rotations;
  if (fromLeft) {
    // The anchor starts one box width past the left edge. The box reaches only w/2 to either side
    // of it, so the box begins fully off screen.
    startX = -w;
    firstControlX = 10 - w;
    secondControlX = c.x - 0.25 * breadth;
    // A 45° tilt on entry, upright on arrival, then a −7.5° and +3.75° back-swing before resting.
    // The right-hand case mirrors the signs.
    rotations = {kPi / 4, 0.0, -kPi / 24, kPi / 48, 0.0};
  } else {
    startX = breadth + w;
    firstControlX = startX - 10;
    secondControlX = c.x + 0.25 * breadth;
    rotations = {-kPi / 4, 0.0, kPi / 24, -kPi / 48, 0.0};
  }

  g::Path path;
  path.moveTo({startX, 0});
  // The curve runs from the window's top edge to the center. The three lines add a wobble of 5
  // points left, then 3 right, then back.
  path.addCurveTo({firstControlX, 0.25 * span}, {secondControlX, c.y}, c);
  path.addLineTo({c.x - 5, c.y});
  path.addLineTo({c.x + 3, c.y});
  path.addLineTo(c);

  // There are five key times for the five path points and the five rotation values. The main arc
  // takes the first 75% and the wobble takes the rest.
  const std::vector<double> keyTimes = {0, 0.75, 0.8, 0.9, 1.0};
  const std::vector<ui::TimingFunction> curves = {
      ui::TimingFunction::easeIn(), ui::TimingFunction::easeOut(), ui::TimingFunction::easeIn(),
      ui::TimingFunction::easeOut(), ui::TimingFunction::easeInEaseOut()};

  auto position = ui::KeyframeAnimation::animationWithKeyPath("position");
  position->setPath(path);
  position->setCalculationMode(ui::CalculationMode::Cubic);
  position->setKeyTimes(keyTimes);
  position->setTimingFunctions(curves);

  auto rotation = ui::KeyframeAnimation::animationWithKeyPath("transform.rotation");
  rotation->setValues(std::move(rotations));
  rotation->setKeyTimes(keyTimes);
  rotation->setTimingFunctions(curves);
  rotation->setCalculationMode(ui::CalculationMode::Cubic);

  return groupOf({position, rotation}, 0.75);
}

// --- Balloon ---

void PVProgressHUD::showWithBalloonAnimation() {
  ui::Layer& layer = hudLayer();
  // A bottom-center anchor makes the position refer to the box's bottom edge.
  layer.setAnchorPoint({0.5, 1.0});
  const g::Point c = windowCenterForHUDAnchor(layer.anchorPoint());
  const double belowScreen = frame().size.height + hud()->frame().size.height;
  ActionlessTransaction transaction;
  layer.setOpacity(1.0);
  layer.setPosition({c.x, belowScreen});
  // The drop path starts from hud()->center(), which is now below the screen, so the box rises to
  // the center while rocking like the drop.
  balloonAnimationIn();
}

std::shared_ptr<ui::Animation> PVProgressHUD::balloonAnimationIn() { return dropAnimationIn(); }

void PVProgressHUD::dismissWithBalloonAnimation() {
  ui::Layer& layer = hudLayer();
  layer.setAnchorPoint({0.5, 1.0});
  const g::Point c = windowCenterForHUDAnchor(layer.anchorPoint());
  const double h = hud()->frame().size.height;
  ActionlessTransaction transaction;
  // The model is left turned a quarter turn.
  layer.setTransform(rotationZ(kPi / 2));
  // balloonAnimationOut reads the model position before the next line moves it to the top, so the
  // path starts where the box is now.
  executeDismissAnimation(balloonAnimationOut());
  layer.setPosition({c.x, -h});
}

std::shared_ptr<ui::Animation> PVProgressHUD::balloonAnimationOut() {
  const g::Point p = hudLayer().position();
  const double h = hud()->frame().size.height;
  // d is the signed distance up to one box height above the top. With p.y = 400 and h = 100, d =
  // −500; the control points sit at y = 275 and, 50 points left, at y = 150, and the path ends at
  // y = −100.
  const double d = -h - p.y;
  g::Path path;
  path.moveTo(p);
  path.addCurveTo({p.x, p.y + 0.25 * d}, {p.x - 50, -0.5 * d - h}, {p.x, -h});
  auto rise = ui::KeyframeAnimation::animationWithKeyPath("position");
  rise->setPath(path);
  rise->setCalculationMode(ui::CalculationMode::Cubic);
  rise->setTimingFunction(ui::TimingFunction::easeIn());
  // Auto rotation turns the layer to follow the path's tangent as it rises.
  rise->setRotationMode(ui::RotationMode::Auto);
  rise->setDuration(0.75);
  rise->setRemovedOnCompletion(true);
  return rise;
}

// --- Glow ---

std::shared_ptr<ui::Animation> PVProgressHUD::glowAnimation() {
  // Pulses from the layer's current shadow color, shadow opacity and background toward the glow
  // values and back. It autoreverses and repeats forever, taking kPVHudGlowPeriod each way.
  ui::Layer& layer = hudLayer();
  auto shadowColor = ui::BasicAnimation::animationWithKeyPath("shadowColor");
  shadowColor->setFromValue(layer.shadowColor());
  shadowColor->setToValue(glowColor());
  auto shadowOpacity = ui::BasicAnimation::animationWithKeyPath("shadowOpacity");
  shadowOpacity->setFromValue(layer.shadowOpacity());
  shadowOpacity->setToValue(1.0);
  auto background = ui::BasicAnimation::animationWithKeyPath("backgroundColor");
  background->setFromValue(layer.backgroundColor());
  background->setToValue(g::whiteColor(0.0, 0.85));
  auto group = groupOf({shadowColor, shadowOpacity, background}, kPVHudGlowPeriod);
  group->setTimingFunction(ui::TimingFunction::easeInEaseOut());
  group->setAutoreverses(true);
  group->setRepeatCount(ui::kRepeatForever);
  return group;
}

void PVProgressHUD::beginGlowAnimation() { hudLayer().addAnimation(glowAnimation(), kPVHudGlowAnimationKey); }

// Only the animation is removed. The model properties were never changed, so the layer shows its
// own values again.
void PVProgressHUD::endGlowAnimation() { hudLayer().removeAnimationForKey(kPVHudGlowAnimationKey); }

}  // namespace courier::hud
