// Animations on the test clock: values at the start, middle and end,
// completion order, superseded animations, keyframes, groups, transactions
// and animatable custom properties.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/graphics/context.h"
#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/layers/shape_layer.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

// Linear returns its input unchanged. Ease-in-ease-out is symmetric, so it passes through 0.5 at
// the midpoint. Ease-in lags the diagonal at 0.5 and ease-out leads it.
TEST(CoreTimingFunction, CurvesKeepTheirShape) {
  EXPECT_DOUBLE_EQ(TimingFunction::linear().evaluate(0.3), 0.3);
  EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-6);
  EXPECT_LT(TimingFunction::easeIn().evaluate(0.5), 0.5);
  EXPECT_GT(TimingFunction::easeOut().evaluate(0.5), 0.5);
  for (double x : {0.1, 0.25, 0.5, 0.8}) {
    // Ease-out is ease-in turned around.
    EXPECT_NEAR(TimingFunction::easeIn().evaluate(x) + TimingFunction::easeOut().evaluate(1 - x), 1.0, 1e-6);
  }
  // A custom curve solved numerically: its control points on the diagonal
  // make it linear.
  EXPECT_NEAR(TimingFunction(0.3, 0.3, 0.7, 0.7).evaluate(0.42), 0.42, 1e-6);
  // Inputs outside [0, 1] clamp to the curve's ends, 0 and 1, rather than extrapolating the curve.
  EXPECT_EQ(TimingFunction::easeIn().evaluate(-1), 0);
  EXPECT_EQ(TimingFunction::easeIn().evaluate(2), 1);
}

// The fixture puts a 100 x 100 layer under the window's root layer and settles the display before
// each test, so every test starts with that layer already shown.
class CoreAnimationTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    layer_ = Layer::layer();
    layer_->setFrame(g::makeRect(0, 0, 100, 100));
    window_->layer()->addSublayer(layer_);
    display_->settle();
  }
  std::shared_ptr<Layer> layer_;
};

// Each row gives a key path, its from and to values, and the value expected at 0.5 s into a 1 s
// animation.
struct BasicCase {
  const char* name;
  std::string key;
  AnimatableValue from, to, half;
};

TEST_F(CoreAnimationTest, BasicAnimationValuesAtStartHalfAndEnd) {
  // The colour row blends each channel separately: half of red (1, 0, 0, 1) and blue (0, 0, 1, 1)
  // is (0.5, 0, 0.5, 1). "progress" is a custom key that still interpolates as a plain number.
  const BasicCase cases[] = {
      {"opacity", "opacity", 0.0, 1.0, 0.5},
      {"position", "position", g::Point{0, 0}, g::Point{100, 50}, g::Point{50, 25}},
      {"colour", "backgroundColor", g::kRedColor, g::kBlueColor, g::Color{0.5, 0, 0.5, 1}},
      {"rotation", "transform.rotation.z", 0.0, 1.0, 0.5},
      {"custom", "progress", 0.0, 10.0, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto animation = BasicAnimation::animationWithKeyPath(c.key);
    animation->setFromValue(c.from);
    animation->setToValue(c.to);
    animation->setDuration(1.0);
    layer_->addAnimation(animation, "test");
    // The presentation value equals fromValue as soon as the animation is added, before the clock
    // moves.
    EXPECT_TRUE(nearlyEqual(layer_->presentationLayer()->valueForKey(c.key), c.from, 1e-6));
    step(0.5);
    EXPECT_TRUE(nearlyEqual(layer_->presentationLayer()->valueForKey(c.key), c.half, 1e-6));
    // The second half-second brings the clock to the full 1.0 s, so the animation ends and no
    // longer sits under its key.
    step(0.5);
    EXPECT_EQ(layer_->animationForKey("test"), nullptr);
    // Removed on completion: the model value shows again.
    EXPECT_TRUE(nearlyEqual(layer_->presentationLayer()->valueForKey(c.key), layer_->valueForKey(c.key), 1e-9));
  }
}

TEST_F(CoreAnimationTest, ShapeLayerPathAnimatesPointByPoint) {
  auto shape = ShapeLayer::layer();
  layer_->addSublayer(shape);
  shape->setPath(g::Path::rect(g::makeRect(0, 0, 30, 30)));
  auto animation = BasicAnimation::animationWithKeyPath("path");
  animation->setFromValue(g::Path::rect(g::makeRect(0, 0, 10, 10)));
  animation->setToValue(g::Path::rect(g::makeRect(10, 10, 30, 30)));
  animation->setDuration(1.0);
  shape->addAnimation(animation, "pathAnimation");
  step(0.5);
  const AnimatableValue half = shape->presentationLayer()->valueForKey("path");
  EXPECT_TRUE(nearlyEqual(half, g::Path::rect(g::makeRect(5, 5, 20, 20)), 1e-6));
  // An ellipse with the same bounds must not match, so the check tells a true point-by-point blend
  // from any shape that merely fills the same box.
  EXPECT_FALSE(nearlyEqual(half, g::Path::ellipse(g::makeRect(5, 5, 20, 20)), 1e-6));
  // Paths of different elements switch halfway.
  EXPECT_TRUE(nearlyEqual(interpolate(g::Path::rect(g::makeRect(0, 0, 1, 1)), g::Path::ellipse(g::makeRect(0, 0, 1, 1)), 0.6),
                          g::Path::ellipse(g::makeRect(0, 0, 1, 1)), 0));
  // The clock moves from 0.5 s to 1.1 s, past the end, so the presentation shows the model path
  // set before the animation again.
  step(0.6);
  EXPECT_TRUE(nearlyEqual(shape->presentationLayer()->valueForKey("path"), g::Path::rect(g::makeRect(0, 0, 30, 30)), 1e-9));
}

// With FillMode::Forwards and removal switched off, the animation finishes at 0.5 s and its
// completion gets true. It stays attached, so the presentation keeps 0.2, while the model opacity
// was never changed from 1.0.
TEST_F(CoreAnimationTest, FillForwardsKeepsTheEndValue) {
  auto animation = BasicAnimation::animationWithKeyPath("opacity");
  animation->setFromValue(1.0);
  animation->setToValue(0.2);
  animation->setDuration(0.5);
  animation->setFillMode(FillMode::Forwards);
  animation->setRemovedOnCompletion(false);
  bool finished = false;
  animation->setCompletion([&](bool f) { finished = f; });
  layer_->addAnimation(animation, "fade");
  step(1.0);
  EXPECT_TRUE(finished);
  EXPECT_NE(layer_->animationForKey("fade"), nullptr);
  EXPECT_NEAR(layer_->presentationLayer()->opacity(), 0.2, 1e-9);
  EXPECT_EQ(layer_->opacity(), 1.0);
}

// Three animations are added longest first, on different key paths and each under its own name.
// Completions must follow end times, 0.3, 0.6 and 0.9 s, not the order of adding. At 0.45 s only
// the short one has ended; the next step reaches 1.45 s and passes both others.
TEST_F(CoreAnimationTest, CompletionsRunInEndTimeOrder) {
  std::vector<std::string> log;
  auto add = [&](const char* name, double duration, const char* key) {
    auto a = BasicAnimation::animationWithKeyPath(key);
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(duration);
    a->setCompletion([&log, name](bool finished) { log.push_back(std::string(name) + (finished ? "+" : "-")); });
    layer_->addAnimation(a, name);
  };
  add("long", 0.9, "opacity");
  add("short", 0.3, "shadowOpacity");
  add("middle", 0.6, "cornerRadius");
  step(0.45);
  EXPECT_EQ(log, (std::vector<std::string>{"short+"}));
  step(1.0);
  EXPECT_EQ(log, (std::vector<std::string>{"short+", "middle+", "long+"}));
}

// A delegate that shows something in animationDidStart (a callout hidden
// while the map scrolls to it) must hear it at the begin time, not when the
// animation was added.
TEST_F(CoreAnimationTest, DelayedAnimationsReportTheirStartAtTheirBeginTime) {
  // The delegate logs starts and stops using the "name" value that add stores on each animation.
  // `log` points at the test's vector, which lives longer than every call made to the delegate.
  struct Recorder : AnimationDelegate {
    std::vector<std::string>* log;
    void animationDidStart(Animation& a) override { log->push_back("start " + a.valueForKey("name").stringValue()); }
    void animationDidStop(Animation& a, bool finished) override {
      log->push_back((finished ? "stop+ " : "stop- ") + a.valueForKey("name").stringValue());
    }
  };
  std::vector<std::string> log;
  auto recorder = std::make_shared<Recorder>();
  recorder->log = &log;
  auto add = [&](const char* name, double delay) {
    auto a = BasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(0.2);
    // The begin time is absolute media time, so the delay is added to currentMediaTime(). A delay
    // of zero leaves the begin time unset, so that animation starts on the next settle.
    if (delay > 0) a->setBeginTime(currentMediaTime() + delay);
    a->setValueForKey("name", base::Value(name));
    a->setDelegate(recorder);
    layer_->addAnimation(a, name);
  };
  add("now", 0);
  add("later", 0.5);
  add("removed", 0.5);
  display_->settle();
  // Only "now" has started; "later" and "removed" wait for a begin time 0.5 s ahead.
  EXPECT_EQ(log, (std::vector<std::string>{"start now"}));
  // Removing an animation before its begin time gives a stop- with no start before it.
  layer_->removeAnimationForKey("removed");
  step(0.3);
  // The removal came before the step, so "removed" stops first. By 0.3 s, "now" has passed its 0.2
  // s duration and stops finished.
  EXPECT_EQ(log, (std::vector<std::string>{"start now", "stop- removed", "stop+ now"}));
  // The clock is at 0.45 s, still short of the 0.5 s begin time.
  step(0.15);
  EXPECT_EQ(log.size(), 3u) << "not before its begin time";
  // At 0.55 s "later" has begun; it ends at 0.5 + 0.2 = 0.7 s, which the next step to 0.75 s
  // passes.
  step(0.1);
  EXPECT_EQ(log.back(), "start later");
  step(0.2);
  EXPECT_EQ(log.back(), "stop+ later");

  // A clock that jumps past both times still tells the start first.
  log.clear();
  // This animation begins 0.5 s ahead and ends at 0.7 s, so the single 2 s step crosses both times
  // in one frame.
  add("jumped", 0.5);
  step(2);
  EXPECT_EQ(log, (std::vector<std::string>{"start jumped", "stop+ jumped"}));
}

// Adding under a key already in use replaces the earlier animation, which then stops unfinished.
// Explicit removal does the same. Both unfinished completions have run by the next settle, while
// "second" runs its whole second and finishes.
TEST_F(CoreAnimationTest, RemovedOrReplacedAnimationsStopUnfinished) {
  std::vector<std::string> log;
  auto make = [&](const char* name) {
    auto a = BasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(1);
    a->setCompletion([&log, name](bool finished) { log.push_back(std::string(name) + (finished ? "+" : "-")); });
    return a;
  };
  layer_->addAnimation(make("first"), "k");
  layer_->addAnimation(make("second"), "k");
  layer_->addAnimation(make("third"), "other");
  layer_->removeAnimationForKey("other");
  display_->settle();
  // The unfinished completions are logged in the order of replacement and removal.
  EXPECT_EQ(log, (std::vector<std::string>{"first-", "third-"}));
  step(1);
  EXPECT_EQ(log, (std::vector<std::string>{"first-", "third-", "second+"}));
}

// Nothing draws a tree that left the display, so its animations end at once,
// unfinished, and their completions run once; a repeating one would
// otherwise hold its completion, and whatever that captured, for ever.
TEST_F(CoreAnimationTest, AnimationsEndUnfinishedWhenTheirLayerLeavesTheDisplay) {
  // Each case takes a shown host view off the display in a different way. Every pass rebuilds the
  // host and ends by detaching it, so cases do not affect one another.
  struct Case {
    const char* name;
    // Takes `host` (a view of a visible window) off the display.
    std::function<void(const std::shared_ptr<View>& host)> leave;
  };
  const Case cases[] = {
      {"view removed", [](const auto& host) { host->removeFromSuperview(); }},
      {"layer removed", [](const auto& host) { host->layer()->removeFromSuperlayer(); }},
      {"window hidden", [this](const auto&) { window_->setHidden(true); }},
      {"moved into a hidden window",
       [](const auto& host) {
         auto hidden = View::create<Window>();
         hidden->addSubview(host);
       }},
      {"window gone",
       [this](const auto&) {
         window_ = View::create<Window>();  // the old one, holding `host`, goes while shown
         window_->makeKeyAndVisible();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called on each pass because the "window hidden" and "window gone" cases leave window_ hidden
    // or replaced.
    window_->makeKeyAndVisible();
    auto host = View::create<View>(g::makeRect(0, 0, 100, 100));
    window_->addSubview(host);
    auto inner = Layer::layer();
    host->layer()->addSublayer(inner);
    display_->settle();
    std::vector<std::string> log;
    // The spin repeats for ever, so it can never end on its own; only leaving the display can end
    // it.
    auto spin = BasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setToValue(6.0);
    spin->setDuration(1);
    spin->setRepeatCount(kRepeatForever);
    spin->setCompletion([&log](bool finished) { log.push_back(finished ? "spin+" : "spin-"); });
    inner->addAnimation(spin, "spin");
    // The 5 s view block animates the host's own layer, so the subtree holds two animations on two
    // different layers.
    View::animate(5.0, [&] { host->setAlpha(0); },
                  [&log](bool finished) { log.push_back(finished ? "block+" : "block-"); });

    c.leave(host);
    // Both layers must lose their animations at the moment of leaving, before any settle.
    EXPECT_FALSE(inner->hasAnimations());
    EXPECT_FALSE(host->layer()->hasAnimations());
    display_->settle();
    // The order between the two completions is not fixed, so the log is sorted before comparing.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"block-", "spin-"}));
    // Six seconds pass the block's 5 s and many spin cycles, yet neither completion runs a second
    // time.
    step(6);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"block-", "spin-"})) << "once";
    host->removeFromSuperview();
  }
}

// Moving within the display, or leaving a tree that was never shown, is no
// reason to end anything.
TEST_F(CoreAnimationTest, AnimationsRunOnWhenTheirLayerMovesWithinTheDisplay) {
  // `from` and `to` are both in the window, and `moved` is moved between them. `offscreen` sits
  // under a root that was never shown and is then taken out of that root.
  auto from = View::create<View>(g::makeRect(0, 0, 100, 100));
  auto to = View::create<View>(g::makeRect(100, 0, 100, 100));
  window_->addSubview(from);
  window_->addSubview(to);
  auto moved = View::create<View>(g::makeRect(0, 0, 10, 10));
  from->addSubview(moved);
  auto offscreen = Layer::layer();
  auto offscreenRoot = Layer::layer();
  offscreenRoot->addSublayer(offscreen);
  display_->settle();
  std::vector<std::string> log;
  auto add = [&log](const std::shared_ptr<Layer>& layer, const char* name) {
    auto a = BasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(1);
    a->setCompletion([&log, name](bool finished) { log.push_back(std::string(name) + (finished ? "+" : "-")); });
    layer->addAnimation(a, "fade");
  };
  add(moved->layer(), "moved");
  add(offscreen, "offscreen");
  // Moving the view to `to` takes it out of `from`, but it never leaves the display.
  to->addSubview(moved);
  offscreen->removeFromSuperlayer();
  display_->settle();
  EXPECT_TRUE(log.empty());
  step(1);
  // Both animations run their full second and finish, in the order they were added.
  EXPECT_EQ(log, (std::vector<std::string>{"moved+", "offscreen+"}));
}

// In five adds, "bounds" and "position" each appear twice. The second bounds replaces the first,
// and the last position replaces the first one, leaving three. The two replaced animations stop
// unfinished at once; the three survivors finish at 0.5 s. The transaction's completion runs a
// single time, after all five have ended.
TEST_F(CoreAnimationTest, ReplacingOneOfSeveralAnimationsKeepsTheOthersAccounted) {
  // Replacing the last of several animations once dropped its neighbour
  // without a word, so the transaction never completed.
  int completions = 0;
  std::vector<std::string> log;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  for (const char* key : {"position", "bounds", "bounds", "opacity", "position"}) {
    auto a = BasicAnimation::animationWithKeyPath(key);
    a->setDuration(0.5);
    a->setCompletion([&log, key](bool finished) { log.push_back(std::string(key) + (finished ? "+" : "-")); });
    layer_->addAnimation(a, key);
  }
  Transaction::commit();
  EXPECT_EQ(layer_->animationKeys(), (std::vector<std::string>{"bounds", "opacity", "position"}));
  step(0.5);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"bounds-", "position-", "bounds+", "opacity+", "position+"}));
}

// With a linear curve over 1 s, alpha goes from 1 to 0 and the center x from 50 to 250. At 0.5 s
// the opacity is 0.5 and x is 50 + 200 * 0.5 = 150.
TEST_F(CoreAnimationTest, ViewAnimationBlockAnimatesAndCompletes) {
  auto view = View::create<View>(g::makeRect(0, 0, 100, 100));
  window_->addSubview(view);
  bool done = false, finished = false;
  View::animate(1.0, 0, kAnimationOptionCurveLinear, [&] {
    view->setAlpha(0);
    view->setCenter({250, 50});
  }, [&](bool f) { done = true; finished = f; });
  // Model values change at once; the screen follows the clock.
  EXPECT_EQ(view->alpha(), 0);
  EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 1.0, 1e-9);
  step(0.5);
  EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 0.5, 1e-6);
  EXPECT_NEAR(view->layer()->presentationLayer()->position().x, 150, 1e-6);
  EXPECT_FALSE(done);
  step(0.5);
  EXPECT_TRUE(done);
  EXPECT_TRUE(finished);
}

// The outer block lasts 0.5 s and the nested block 1.0 s, both inside an explicit transaction. The
// outer completion runs at 0.5 s. At 1.0 s the transaction's completion runs before the inner
// block's.
TEST_F(CoreAnimationTest, ViewBlockCompletionWaitsOnlyForItsOwnAnimations) {
  // A block's completion once also waited for a longer block opened inside
  // it, so a HUD's dismissal finished late. A plain transaction around both
  // still waits for everything added inside it.
  auto outer = View::create<View>(g::makeRect(0, 0, 100, 100));
  auto inner = View::create<View>(g::makeRect(0, 100, 100, 100));
  window_->addSubview(outer);
  window_->addSubview(inner);
  std::vector<std::string> log;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { log.push_back("transaction"); });
  View::animate(0.5, 0, kAnimationOptionCurveLinear, [&] {
    outer->setAlpha(0);
    View::animate(1.0, 0, kAnimationOptionCurveLinear, [&] { inner->setAlpha(0); },
                  [&](bool) { log.push_back("inner"); });
  }, [&](bool) { log.push_back("outer"); });
  Transaction::commit();
  step(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"outer"}));
  step(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"outer", "transaction", "inner"}));
}

// The first block is halfway at 0.5 s, with opacity 0.5. The second block begins from that value
// on screen and heads for 1, so 0.5 s later it shows 0.5 + (1 - 0.5) * 0.5 = 0.75. The superseded
// first block reports false by the next settle.
TEST_F(CoreAnimationTest, SupersededViewAnimationFinishesFalseAndNewOneStartsFromScreen) {
  auto view = View::create<View>(g::makeRect(0, 0, 100, 100));
  window_->addSubview(view);
  std::vector<std::string> log;
  View::animate(1.0, 0, kAnimationOptionCurveLinear, [&] { view->setAlpha(0); },
                [&](bool f) { log.push_back(f ? "first+" : "first-"); });
  step(0.5);
  View::animate(1.0, 0, kAnimationOptionCurveLinear | kAnimationOptionBeginFromCurrentState,
                [&] { view->setAlpha(1); }, [&](bool f) { log.push_back(f ? "second+" : "second-"); });
  display_->settle();
  EXPECT_EQ(log, (std::vector<std::string>{"first-"}));
  EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 0.5, 1e-6);
  step(0.5);
  EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 0.75, 1e-6);
  step(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"first-", "second+"}));
}

// The delay is 0.5 s and the duration 1 s. At 0.25 s nothing has started, so opacity is still 1.
// At 1.0 s the animation is halfway, giving 0.5. It ends at 1.5 s.
TEST_F(CoreAnimationTest, DelayedBlockHoldsTheOldValueUntilItStarts) {
  auto view = View::create<View>(g::makeRect(0, 0, 100, 100));
  window_->addSubview(view);
  bool done = false;
  View::animate(1.0, 0.5, kAnimationOptionCurveLinear, [&] { view->setAlpha(0); }, [&](bool) { done = true; });
  step(0.25);
  EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 1.0, 1e-9);
  step(0.75);
  EXPECT_NEAR(view->layer()->presentationLayer()->opacity(), 0.5, 1e-6);
  EXPECT_FALSE(done);
  step(0.5);
  EXPECT_TRUE(done);
}

// A zero duration sets the value with no animation attached. The completion still runs later, on
// the next settle, never inside animate itself.
TEST_F(CoreAnimationTest, ZeroDurationBlockAppliesAtOnceAndCompletesOnNextTurn) {
  auto view = View::create<View>(g::makeRect(0, 0, 100, 100));
  window_->addSubview(view);
  bool done = false, finished = false;
  View::animate(0, [&] { view->setAlpha(0.3); }, [&](bool f) { done = true; finished = f; });
  EXPECT_FALSE(done);
  EXPECT_FALSE(view->layer()->hasAnimations());
  display_->settle();
  EXPECT_TRUE(done);
  EXPECT_TRUE(finished);
}

// Each row gives a calculation mode, its key times, the time in seconds to sample, and the
// expected zPosition for keyframe values 0, 10 and 100.
struct KeyframeCase {
  const char* name;
  CalculationMode mode;
  std::vector<double> keyTimes;
  double at;
  double expected;
};

TEST_F(CoreAnimationTest, KeyframeValuesFollowKeyTimes) {
  // For key times {0, 0.8, 1}, time 0.4 is halfway through the first segment, so 0 to 10 gives 5.
  // Time 0.9 is (0.9 - 0.8) / 0.2 = 0.5 through the last segment, so 10 to 100 gives 55. With no
  // key times the values are spread evenly at 0, 0.5 and 1, so 0.25 gives 5.
  const KeyframeCase cases[] = {
      {"linear in first segment", CalculationMode::Linear, {0, 0.8, 1}, 0.4, 5},
      {"linear in last segment", CalculationMode::Linear, {0, 0.8, 1}, 0.9, 55},
      {"even spacing without key times", CalculationMode::Linear, {}, 0.25, 5},
      {"discrete holds each value", CalculationMode::Discrete, {0, 0.5, 0.9}, 0.7, 10},
      {"discrete last value", CalculationMode::Discrete, {0, 0.5, 0.9}, 0.95, 100},
      {"paced by distance", CalculationMode::Paced, {}, 0.5, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto animation = KeyframeAnimation::animationWithKeyPath("zPosition");
    // In discrete mode the value set at key time 0.5 holds until 0.9, so 0.7 gives 10, and 0.95
    // gives the last value, 100. In paced mode the total distance is 10 + 90 = 100, so half the
    // time covers 50.
    animation->setValues({0.0, 10.0, 100.0});
    animation->setKeyTimes(c.keyTimes);
    animation->setCalculationMode(c.mode);
    animation->setDuration(1);
    layer_->addAnimation(animation, "kf");
    step(c.at);
    EXPECT_NEAR(toDouble(layer_->presentationLayer()->valueForKey("zPosition")), c.expected, 1e-6);
    // The step takes the clock past 1 s, so the animation under "kf" ends before the next case
    // adds another under the same key.
    step(1);
  }
}

// The path runs 100 to the right and then 100 down, 200 in all, and is covered evenly. At 0.25 s
// the layer is 50 along the first leg, heading 0. At 0.75 s it is 150 along, which is 50 down the
// second leg, heading +y, a rotation of pi / 2.
TEST_F(CoreAnimationTest, KeyframePathWithAutoRotationTurnsAlongThePath) {
  g::Path path;
  path.moveTo({0, 0});
  path.addLineTo({100, 0});
  path.addLineTo({100, 100});
  auto animation = KeyframeAnimation::animationWithKeyPath("position");
  animation->setPath(path);
  animation->setRotationMode(RotationMode::Auto);
  animation->setDuration(1);
  layer_->addAnimation(animation, "move");
  step(0.25);
  auto p = layer_->presentationLayer();
  EXPECT_NEAR(p->position().x, 50, 1e-6);
  EXPECT_NEAR(toDouble(p->valueForKey("transform.rotation.z")), 0, 1e-6);
  step(0.5);
  p = layer_->presentationLayer();
  EXPECT_NEAR(p->position().y, 50, 1e-6);
  EXPECT_NEAR(toDouble(p->valueForKey("transform.rotation.z")), std::numbers::pi / 2, 1e-6);
}

TEST_F(CoreAnimationTest, GroupAutoreversesRepeatsAndChildrenTakeItsDuration) {
  auto fade = BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(0.0);
  fade->setToValue(1.0);
  auto scale = KeyframeAnimation::animationWithKeyPath("transform.scale");
  scale->setValues({1.0, 3.0});
  auto group = AnimationGroup::animation();
  group->setAnimations({fade, scale});
  group->setDuration(1);
  group->setAutoreverses(true);
  group->setRepeatCount(2);
  bool finished = false;
  group->setCompletion([&](bool f) { finished = f; });
  layer_->addAnimation(group, "group");
  step(0.5);
  EXPECT_NEAR(layer_->presentationLayer()->opacity(), 0.5, 1e-6);
  EXPECT_NEAR(toDouble(layer_->presentationLayer()->valueForKey("transform.scale")), 2.0, 1e-6);
  step(1.0);  // 1.5 s: on the way back
  EXPECT_NEAR(layer_->presentationLayer()->opacity(), 0.5, 1e-6);
  step(0.75);  // 2.25 s: second pass
  EXPECT_NEAR(layer_->presentationLayer()->opacity(), 0.25, 1e-6);
  step(1.0);  // 3.25 s: second way back
  EXPECT_NEAR(layer_->presentationLayer()->opacity(), 0.75, 1e-6);
  EXPECT_FALSE(finished);
  // The clock reaches 3.25 + 0.75 = 4.0 s, the end of both repeats.
  step(0.75);
  EXPECT_TRUE(finished);
}

// The outer completion waits for 0.5 s, 1.0 s and the nested 1.5 s animation, all added without
// keys. At 1.0 s it has not run; at 1.5 s it runs once.
TEST_F(CoreAnimationTest, TransactionCompletionWaitsForEveryAnimationAddedInside) {
  int completions = 0;
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  for (double d : {0.5, 1.0}) {
    auto a = BasicAnimation::animationWithKeyPath(d < 1 ? "opacity" : "cornerRadius");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(d);
    layer_->addAnimation(a);
  }
  Transaction::begin();  // nested: its animation counts for the outer one too
  auto inner = BasicAnimation::animationWithKeyPath("shadowRadius");
  inner->setDuration(1.5);
  inner->setToValue(9.0);
  layer_->addAnimation(inner);
  Transaction::commit();
  Transaction::commit();
  step(1.0);
  EXPECT_EQ(completions, 0);
  step(0.5);
  EXPECT_EQ(completions, 1);

  // Without animations the completion runs on the next turn of the loop.
  Transaction::begin();
  Transaction::setCompletionBlock([&] { ++completions; });
  Transaction::commit();
  EXPECT_EQ(completions, 1);
  display_->settle();
  EXPECT_EQ(completions, 2);
}

// layer_ is not a view's own layer, so setting a property adds an implicit 0.25 s animation under
// the property's key. At 0.125 s, halfway from 1 to 0 is 0.5.
TEST_F(CoreAnimationTest, StandaloneLayersAnimateImplicitlyUnlessDisabled) {
  layer_->setOpacity(0);  // implicit: 0.25 s from the value on screen
  EXPECT_NE(layer_->animationForKey("opacity"), nullptr);
  step(0.125);
  EXPECT_NEAR(layer_->presentationLayer()->opacity(), 0.5, 1e-6);
  step(0.125);
  EXPECT_FALSE(layer_->hasAnimations());

  // With actions disabled, the change applies with no animation.
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer_->setOpacity(1);
  Transaction::commit();
  EXPECT_FALSE(layer_->hasAnimations());

  Transaction::begin();
  // The transaction's duration replaces the implicit 0.25 s, so the animation is gone only after
  // 2.0 s.
  Transaction::setAnimationDuration(2.0);
  layer_->setPosition({10, 10});
  Transaction::commit();
  auto running = layer_->animationForKey("position");
  ASSERT_NE(running, nullptr);
  step(2.0);
  EXPECT_FALSE(layer_->hasAnimations());

  // A view's own layer does not animate outside animation blocks.
  auto view = View::create<View>(g::makeRect(0, 0, 10, 10));
  window_->addSubview(view);
  display_->settle();
  view->setAlpha(0.5);
  EXPECT_FALSE(view->layer()->hasAnimations());
}

// A layer with an animatable "progress" that draws a bar of that length.
class ProgressLayer : public Layer {
 public:
  // The value lives in the layer's key-value storage under "progress", the same key the animation
  // and needsDisplayForKey use.
  double progress() const { return toDouble(valueForKey("progress")); }
  void setProgress(double p) { setValueForKey("progress", p); }
  // Returning true for "progress" makes every change of its value, including each animated
  // presentation value, redraw the layer.
  bool needsDisplayForKey(const std::string& key) const override {
    return key == "progress" || Layer::needsDisplayForKey(key);
  }
  // Only "progress" gets a custom animation, and only while actions are enabled. It starts from
  // the presentation value, so a change during a running animation carries on from what is on
  // screen.
  std::shared_ptr<Animation> actionForKey(const std::string& key) override {
    if (key != "progress" || Transaction::disableActions()) return Layer::actionForKey(key);
    auto a = BasicAnimation::animationWithKeyPath("progress");
    a->setFromValue(presentationLayer()->valueForKey("progress"));
    return a;
  }
  // The presentation copy must also be a ProgressLayer; the test below relies on this when it
  // casts presentationLayer() to ProgressLayer.
  std::shared_ptr<Layer> makeLayerOfSameClass() const override { return Layer::create<ProgressLayer>(); }
  // Each draw records the progress it used in the shared static `drawn`, then fills red across
  // width * progress of the bounds.
  void drawInContext(g::Context& context) override {
    drawn.push_back(progress());
    context.setFillColor(g::kRedColor);
    context.fillRect(g::makeRect(0, 0, bounds().size.width * progress(), bounds().size.height));
  }
  static inline std::vector<double> drawn;
};

// The layer is 100 wide at y 200 and 20 high. At progress 0.5 the red fill covers x 0 to 50, so x
// 40 reads red and x 60 white, both sampled at y 210.
TEST_F(CoreAnimationTest, CustomPropertyAnimatesThroughPresentationValues) {
  ProgressLayer::drawn.clear();
  auto layer = Layer::create<ProgressLayer>();
  layer->setFrame(g::makeRect(0, 200, 100, 20));
  window_->layer()->addSublayer(layer);
  layer->setProgress(0);
  display_->settle();
  bool completed = false;
  Transaction::begin();
  Transaction::setAnimationDuration(1.0);
  Transaction::setCompletionBlock([&] { completed = true; });
  layer->setProgress(1.0);
  Transaction::commit();
  EXPECT_EQ(layer->progress(), 1.0);
  step(0.5);
  EXPECT_NEAR(std::static_pointer_cast<ProgressLayer>(layer->presentationLayer())->progress(), 0.5, 1e-6);
  auto shot = display_->snapshot();
  // Drawn at the presentation value: red up to half the width.
  EXPECT_TRUE(colorNear(screenColor(shot, 40, 210), g::kRedColor));
  EXPECT_TRUE(colorNear(screenColor(shot, 60, 210), g::kWhiteColor));
  ASSERT_FALSE(ProgressLayer::drawn.empty());
  EXPECT_NEAR(ProgressLayer::drawn.back(), 0.5, 1e-6);
  EXPECT_FALSE(completed);
  step(0.5);
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace platform::ui::testing
