// Gesture recognisers fed by injected touches on the test clock: taps
// against double taps, pans, long presses, pinches, rotations, swipes,
// delegates and cancelling the view's own touches.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/ui/views/long_press_gesture_recognizer.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"
#include "platform/ui/views/rotation_gesture_recognizer.h"
#include "platform/ui/views/swipe_gesture_recognizer.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

// Writes one word per touch callback into log in the order they arrive, so a test can compare the
// exact sequence of phases the view got, such as began then cancelled when a recogniser takes the
// touch.
class TouchView : public View {
 public:
  std::vector<std::string> log;
  void touchesBegan(const TouchSet&, const Event*) override { log.push_back("began"); }
  void touchesMoved(const TouchSet&, const Event*) override { log.push_back("moved"); }
  void touchesEnded(const TouchSet&, const Event*) override { log.push_back("ended"); }
  void touchesCancelled(const TouchSet&, const Event*) override { log.push_back("cancelled"); }
};

// Every gesture test gets a 200 x 200 TouchView at (50, 100) in the window, so a touch at screen
// point (100, 150) lands at (50, 50) in the view.
class CoreGestureTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    view_ = View::create<TouchView>(g::makeRect(50, 100, 200, 200));
    window_->addSubview(view_);
  }
  std::shared_ptr<TouchView> view_;
};

TEST_F(CoreGestureTest, SingleTapWaitsForDoubleTapToFail) {
  int singles = 0, doubles = 0;
  auto single = GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
  auto twice = GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
  twice->setNumberOfTapsRequired(2);
  // The single tap's action waits until twice has failed, which happens only once the tap interval
  // runs out with no second tap.
  single->requireGestureRecognizerToFail(twice);
  view_->addGestureRecognizer(single);
  view_->addGestureRecognizer(twice);

  display_->tap({100, 150});
  EXPECT_EQ(singles, 0);  // the double tap may still come
  // Stepping just past kMaximumTapInterval lets twice fail, which frees single to fire its action
  // once.
  step(TapGestureRecognizer::kMaximumTapInterval + 0.01);
  EXPECT_EQ(singles, 1);
  EXPECT_EQ(doubles, 0);

  display_->tap({100, 150});
  step(0.1);
  // Two taps 0.1 s apart and about 2 points apart count as one double tap, so twice fires and
  // single, still waiting on it, fails.
  display_->tap({102, 151});
  EXPECT_EQ(doubles, 1);
  step(1);
  EXPECT_EQ(singles, 1);
  EXPECT_EQ(doubles, 1);
  // After failing, single is back in Possible for the next touch; the extra second shows it never
  // fires late.
  EXPECT_EQ(single->state(), GestureRecognizerState::Possible);
}

TEST_F(CoreGestureTest, RecognisedTapCancelsTheViewsTouchesUnlessToldNot) {
  int taps = 0;
  auto tap = GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer& r) {
    ++taps;
    EXPECT_EQ(r.state(), GestureRecognizerState::Recognized);
    // Screen point (100, 150) minus the view's origin (50, 100) gives (50, 50).
    const auto p = r.locationInView(view_.get());
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 50, 1e-9);
  });
  view_->addGestureRecognizer(tap);
  display_->tap({100, 150});
  EXPECT_EQ(taps, 1);
  // By default a recognised tap takes the touch from the view, which sees began and then cancelled
  // instead of ended.
  EXPECT_EQ(view_->log, (std::vector<std::string>{"began", "cancelled"}));
  view_->log.clear();
  tap->setCancelsTouchesInView(false);
  display_->tap({100, 150});
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(view_->log, (std::vector<std::string>{"began", "ended"}));
  // A moved finger is no tap.
  view_->log.clear();
  // A drag of 60 points moves too far to count as a tap, so taps stays at 2.
  display_->drag({100, 150}, {160, 150});
  EXPECT_EQ(taps, 2);
}

// A tap is short and still for every finger: the midpoint of two fingers
// is not enough.
TEST_F(CoreGestureTest, TwoFingerTapNeedsEachFingerStillAndAShortPress) {
  using P = TouchPhase;
  struct Case {
    const char* name;
    // Each inner vector is one batch of finger changes sent together; holdSeconds is waited before
    // the last batch only.
    std::vector<std::vector<HeadlessDisplay::FingerChange>> events;  // a step of 0.05 s after each
    double holdSeconds;                                            // before the last event
    bool recognised;
  };
  // In the twist case the midpoint stays at (150, 200) the whole time, yet each finger moves about
  // 16 points, so the midpoint alone would wrongly accept it.
  const Case cases[] = {
      {"quick and still", {{{0, {120, 200}, P::Began}, {1, {180, 200}, P::Began}},
                           {{0, {120, 200}, P::Ended}, {1, {180, 200}, P::Ended}}}, 0, true},
      {"fingers land apart, one by one, and wobble a little",
       {{{0, {100, 200}, P::Began}},
        {{1, {200, 200}, P::Began}},
        {{0, {104, 203}, P::Moved}, {1, {197, 204}, P::Moved}},
        {{0, {104, 203}, P::Ended}, {1, {197, 204}, P::Ended}}}, 0, true},
      {"twist about a still midpoint",
       {{{0, {120, 200}, P::Began}, {1, {180, 200}, P::Began}},
        {{0, {125, 185}, P::Moved}, {1, {175, 215}, P::Moved}},
        {{0, {125, 185}, P::Ended}, {1, {175, 215}, P::Ended}}}, 0, false},
      {"held still too long", {{{0, {120, 200}, P::Began}, {1, {180, 200}, P::Began}},
                               {{0, {120, 200}, P::Ended}, {1, {180, 200}, P::Ended}}},
       TapGestureRecognizer::kMaximumPressDuration + 0.1, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int taps = 0;
    auto tap = GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    tap->setNumberOfTouchesRequired(2);
    view_->addGestureRecognizer(tap);
    for (std::size_t i = 0; i < test.events.size(); ++i) {
      // Waiting before the last batch stretches the press while the fingers stay still, which is
      // what the held-too-long case needs.
      if (i + 1 == test.events.size() && test.holdSeconds > 0) step(test.holdSeconds);
      display_->sendTouches(test.events[i]);
      step(0.05);
    }
    // The extra second lets any pending timeout run out before taps is counted; removing the
    // recogniser afterwards keeps cases from seeing each other's recognisers.
    step(1);
    EXPECT_EQ(taps, test.recognised ? 1 : 0);
    EXPECT_EQ(tap->state(), GestureRecognizerState::Possible);
    view_->removeGestureRecognizer(tap.get());
  }
}

TEST_F(CoreGestureTest, PanReportsStatesTranslationAndVelocity) {
  std::vector<GestureRecognizerState> states;
  g::Point translation, velocity;
  auto pan = GestureRecognizer::withAction<PanGestureRecognizer>([&](GestureRecognizer& r) {
    auto& p = static_cast<PanGestureRecognizer&>(r);
    states.push_back(p.state());
    translation = p.translationInView(view_.get());
    velocity = p.velocityInView(view_.get());
  });
  view_->addGestureRecognizer(pan);
  // 100 points in 5 moves over 0.5 s is 20 points per 0.1 s, so the final translation is 100 and
  // the velocity 200 points per second.
  display_->drag({100, 150}, {200, 150}, 5, 0.5);
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), GestureRecognizerState::Began);
  EXPECT_EQ(states[1], GestureRecognizerState::Changed);
  EXPECT_EQ(states.back(), GestureRecognizerState::Ended);
  EXPECT_NEAR(translation.x, 100, 1e-9);
  EXPECT_NEAR(translation.y, 0, 1e-9);
  EXPECT_NEAR(velocity.x, 200, 1e-6);  // 20 points per 0.1 s
  EXPECT_EQ(view_->log.front(), "began");
  // The recognised pan takes the touch from the view, so its log ends with cancelled, not ended.
  EXPECT_EQ(view_->log.back(), "cancelled");
}

TEST_F(CoreGestureTest, PanTranslationCanBeResetAndMeasuredInAScaledView) {
  g::Point last;
  std::shared_ptr<PanGestureRecognizer> pan;
  int calls = 0;
  // The action reads pan through the reference it captured, which holds the recogniser by the time
  // a touch arrives.
  pan = GestureRecognizer::withAction<PanGestureRecognizer>([&](GestureRecognizer&) {
    last = pan->translationInView(view_.get());
    // Only the first call, at the first 20-point move, resets the translation; later calls measure
    // from that point on.
    if (++calls == 1) pan->setTranslation({0, 0}, view_.get());
  });
  view_->setTransform(g::makeScale(2, 2));
  view_->addGestureRecognizer(pan);
  display_->drag({150, 200}, {150, 260}, 3, 0.3);
  // Two moves of 20 points after the reset, halved by the view's scale.
  EXPECT_NEAR(last.y, 20, 1e-9);
}

TEST_F(CoreGestureTest, LongPressBeginsAfterItsDurationOnTheClock) {
  std::vector<GestureRecognizerState> states;
  auto press = GestureRecognizer::withAction<LongPressGestureRecognizer>(
      [&](GestureRecognizer& r) { states.push_back(r.state()); });
  view_->addGestureRecognizer(press);
  // The finger lifts at 0.3 s; settling and stepping 0.5 s more checks that no begin fires late
  // from a press already ended.
  display_->touchDown({100, 150});
  step(0.3);
  display_->touchUp({100, 150});
  display_->settle();
  step(0.5);
  EXPECT_TRUE(states.empty());  // lifted too early

  display_->touchDown({100, 150});
  // The press begins somewhere between 0.49 s and 0.51 s of holding still.
  step(0.49);
  EXPECT_TRUE(states.empty());
  step(0.02);
  EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began}));
  // After Began, a 5-point move reports Changed and lifting reports Ended, all from the same
  // action.
  display_->touchMove({105, 150});
  display_->touchUp({105, 150});
  EXPECT_EQ(states, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began,
                                                         GestureRecognizerState::Changed,
                                                         GestureRecognizerState::Ended}));
}

TEST_F(CoreGestureTest, PinchAndRotationFollowTwoFingers) {
  double scale = 0;
  auto pinch = GestureRecognizer::withAction<PinchGestureRecognizer>(
      [&](GestureRecognizer& r) { scale = static_cast<PinchGestureRecognizer&>(r).scale(); });
  view_->addGestureRecognizer(pinch);
  // The expected scale of 2.0 is 80 / 40, the ratio of the last distance to the first.
  display_->pinch({150, 200}, 40, 80);
  EXPECT_NEAR(scale, 2.0, 1e-9);
  EXPECT_EQ(pinch->state(), GestureRecognizerState::Possible);  // reset after the fingers lifted

  double rotation = 0;
  auto rotate = GestureRecognizer::withAction<RotationGestureRecognizer>(
      [&](GestureRecognizer& r) { rotation = static_cast<RotationGestureRecognizer&>(r).rotation(); });
  view_->removeGestureRecognizer(pinch.get());
  view_->addGestureRecognizer(rotate);
  // The fingers start 40 points apart on a level line about (150, 200).
  display_->sendTouches({{0, {130, 200}, TouchPhase::Began}, {1, {170, 200}, TouchPhase::Began}});
  for (int i = 1; i <= 4; ++i) {
    // Each step turns both fingers by pi/8 on a circle of radius 20, so after four steps the line
    // stands upright and the rotation is pi/2.
    const double a = std::numbers::pi / 8 * i;
    display_->sendTouches({{0, {150 - 20 * std::cos(a), 200 - 20 * std::sin(a)}, TouchPhase::Moved},
                           {1, {150 + 20 * std::cos(a), 200 + 20 * std::sin(a)}, TouchPhase::Moved}});
  }
  EXPECT_NEAR(rotation, std::numbers::pi / 2, 1e-9);
  // These end points are where step 4 left the fingers, so lifting adds no rotation.
  display_->sendTouches({{0, {150, 180}, TouchPhase::Ended}, {1, {150, 220}, TouchPhase::Ended}});
}

TEST_F(CoreGestureTest, SwipeRecognisesOnlyItsDirectionAndSpeed) {
  int swipes = 0;
  auto swipe = GestureRecognizer::withAction<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
  swipe->setDirection(kSwipeDirectionLeft);
  view_->addGestureRecognizer(swipe);
  // 120 points in 0.2 s is 600 points per second to the left; the same way over 2 s is only 60 per
  // second.
  display_->drag({220, 200}, {100, 200}, 4, 0.2);
  EXPECT_EQ(swipes, 1);
  display_->drag({100, 200}, {220, 200}, 4, 0.2);  // wrong way
  display_->drag({220, 200}, {100, 200}, 4, 2.0);  // too slow
  EXPECT_EQ(swipes, 1);
}

class Refuser : public GestureRecognizerDelegate {
 public:
  // Each flag is the answer to one delegate question, flipped between taps to close one gate at a
  // time.
  bool begin = true, receive = true, together = false;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, Touch&) override { return receive; }
  bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
    return together;
  }
};

TEST_F(CoreGestureTest, DelegatesGateBeginningReceivingAndSharing) {
  int taps = 0, outer = 0;
  auto delegate = std::make_shared<Refuser>();
  auto tap = GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
  tap->setDelegate(delegate);
  view_->addGestureRecognizer(tap);
  auto windowTap = GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer&) { ++outer; });
  window_->addGestureRecognizer(windowTap);

  delegate->begin = false;
  display_->tap({100, 150});
  EXPECT_EQ(taps, 0);
  // With the inner tap kept from beginning, the window's tap gets the touch.
  EXPECT_EQ(outer, 1);  // the outer one wins when the inner one may not begin

  delegate->begin = true;
  // With touches refused the inner tap never sees the finger, so again only the outer one fires.
  delegate->receive = false;
  display_->tap({100, 150});
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(outer, 2);

  delegate->receive = true;
  display_->tap({100, 150});
  // Both may begin now, but without simultaneous recognition the inner tap wins and the outer one
  // does not fire.
  EXPECT_EQ(taps, 1);  // only one action per tap
  EXPECT_EQ(outer, 2);

  delegate->together = true;
  display_->tap({100, 150});
  // Simultaneous recognition lets both fire on the same tap.
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(outer, 3);

  // A disabled recogniser takes no part, so only the outer tap fires.
  tap->setEnabled(false);
  display_->tap({100, 150});
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(outer, 4);
}

// A view with exclusive touch (here through its container, as a callout's
// accessory sits inside the exclusive callout) takes no touch while another
// view is touched, and keeps every other view from one while it is; fingers
// on the exclusive view itself are not kept from each other.
TEST_F(CoreGestureTest, ExclusiveTouchKeepsOtherViewsFromTouches) {
  auto container = View::create<View>(g::makeRect(50, 400, 200, 200));
  // Only the container is exclusive; inner has no flag of its own and gets exclusivity through it.
  container->setExclusiveTouch(true);
  auto inner = View::create<TouchView>(g::makeRect(0, 0, 200, 200));
  container->addSubview(inner);
  window_->addSubview(container);
  int pans = 0;
  // The pan shows whether a refused touch still reaches the other view's recognisers.
  view_->addGestureRecognizer(GestureRecognizer::withAction<PanGestureRecognizer>([&](GestureRecognizer&) { ++pans; }));
  const g::Point onOther{100, 150}, onExclusive{100, 450};

  display_->touchDown(onExclusive, 0);
  // Finger 0 already rests on the exclusive view, so finger 1 on the other view is refused.
  display_->touchDown(onOther, 1);
  display_->touchMove({160, 210}, 1);
  display_->touchUp({160, 210}, 1);
  EXPECT_EQ(view_->log, std::vector<std::string>{});
  EXPECT_EQ(pans, 0) << "a refused touch reaches no recogniser either";
  // A second finger on the exclusive view itself is delivered, which gives inner two began and two
  // ended.
  display_->touchDown({150, 500}, 1);  // a second finger on the exclusive view
  display_->touchUp({150, 500}, 1);
  display_->touchUp(onExclusive, 0);
  EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "began", "ended", "ended"}));

  inner->log.clear();
  display_->touchDown(onOther, 0);
  // Now the other view was touched first, so the finger on the exclusive view is refused and inner
  // logs nothing.
  display_->touchDown(onExclusive, 1);
  display_->touchUp(onExclusive, 1);
  display_->touchUp(onOther, 0);
  EXPECT_EQ(inner->log, std::vector<std::string>{});
  EXPECT_EQ(view_->log, (std::vector<std::string>{"began", "ended"}));

  // Once nothing is touched, the exclusive view takes touches again.
  display_->tap(onExclusive);
  EXPECT_EQ(inner->log, (std::vector<std::string>{"began", "ended"}));
  step(1);
}

}  // namespace
}  // namespace platform::ui::testing
