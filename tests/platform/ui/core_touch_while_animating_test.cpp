// Touches while views move: a view in an animation block that did not allow
// user interaction takes none (the touch goes to what lies under it); one
// that allowed it is found where it is drawn, not where it will end; and
// while a screen slides in, the window takes no touches at all.
#include <memory>
#include <string>

#include "core_fixture.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

class PressRecordingView : public View {
 public:
  int began = 0, ended = 0, cancelled = 0;
  void touchesBegan(const TouchSet&, const Event*) override { ++began; }
  void touchesEnded(const TouchSet&, const Event*) override { ++ended; }
  void touchesCancelled(const TouchSet&, const Event*) override { ++cancelled; }
};

class CoreTouchWhileAnimatingTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    below_ = View::create<PressRecordingView>(window_->bounds());
    mover_ = View::create<PressRecordingView>(g::makeRect(0, 0, 100, 100));
    window_->addSubview(below_);
    window_->addSubview(mover_);
    display_->settle();
  }

  std::shared_ptr<PressRecordingView> below_, mover_;
};

TEST_F(CoreTouchWhileAnimatingTest, AMovingViewTakesTouchesWhereDrawnOnlyWhenItsBlockAllowsThem) {
  enum class Taker { Mover, Below };
  const struct {
    const char* name;
    AnimationOptions options;
    g::Point tap;  // half way through a linear move from (0, 0) to (200, 400)
    Taker taker;
  } cases[] = {
      {"drawn place, interaction not allowed", kAnimationOptionCurveLinear, {150, 250}, Taker::Below},
      {"end place, interaction not allowed", kAnimationOptionCurveLinear, {250, 450}, Taker::Below},
      {"drawn place, interaction allowed", kAnimationOptionCurveLinear | kAnimationOptionAllowUserInteraction,
       {150, 250}, Taker::Mover},
      {"end place, interaction allowed", kAnimationOptionCurveLinear | kAnimationOptionAllowUserInteraction,
       {250, 450}, Taker::Below},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    View::performWithoutAnimation([&] { mover_->setFrame(g::makeRect(0, 0, 100, 100)); });
    bool done = false;
    View::animate(1.0, 0, c.options, [&] { mover_->setFrame(g::makeRect(200, 400, 100, 100)); },
                  [&](bool) { done = true; });
    step(0.5);
    const int moverBefore = mover_->ended, belowBefore = below_->ended;
    display_->tap(c.tap);
    EXPECT_EQ(mover_->ended - moverBefore, c.taker == Taker::Mover ? 1 : 0);
    EXPECT_EQ(below_->ended - belowBefore, c.taker == Taker::Below ? 1 : 0);

    step(0.6);
    ASSERT_TRUE(done);
    display_->tap({250, 450});
    EXPECT_EQ(mover_->ended - moverBefore, c.taker == Taker::Mover ? 2 : 1) << "at rest it takes touches again";
  }
}

TEST_F(CoreTouchWhileAnimatingTest, WhileAScreenSlidesInTheWindowTakesNoTouchAndAPressInProgressIsCancelled) {
  mover_->removeFromSuperview();
  auto presenter = ViewController::create<ViewController>();
  window_->setRootViewController(presenter);
  presenter->view()->addSubview(below_);
  display_->settle();

  // A finger down on the screen below, then the slide starts before it lifts.
  display_->touchDown({50, 600});
  ASSERT_EQ(below_->began, 1);
  auto arriving = ViewController::create<ViewController>();
  auto arrivingView = View::create<PressRecordingView>(Screen::mainScreen().bounds());
  arriving->setView(arrivingView);
  presenter->presentViewController(arriving, true);
  display_->step(0.1, 1.0 / 60);
  display_->touchUp({50, 600});
  EXPECT_EQ(below_->ended, 0) << "the press below did not act";
  EXPECT_EQ(below_->cancelled, 1) << "and did not stay pressed";

  // Taps during the slide, where the arriving screen is drawn and where only
  // the screen below shows, go nowhere; nor are they held for later.
  display_->tap({50, 600});
  display_->tap({50, 100});
  display_->step(0.3, 1.0 / 60);
  ASSERT_TRUE(arriving->isViewVisible());
  EXPECT_EQ(arrivingView->began + arrivingView->ended, 0);
  EXPECT_EQ(below_->began, 1);

  display_->tap({50, 100});
  EXPECT_EQ(arrivingView->ended, 1) << "once in place, the screen takes taps";

  // A click made during a slide but read only after it ended (the main
  // thread was drawing) goes nowhere either; one made after the end lands.
  const double slideStart = threads::Clock::now();
  arriving->dismissViewController(true);
  display_->step(0.4, 1.0 / 60);
  for (const double madeAt : {slideStart + 0.2, threads::Clock::now()}) {
    display_->sendTouches({{0, {50, 600}, TouchPhase::Began}}, madeAt);
    display_->sendTouches({{0, {50, 600}, TouchPhase::Ended}}, madeAt);
  }
  EXPECT_EQ(below_->ended, 1) << "only the click made after the slide";
}

}  // namespace
}  // namespace platform::ui::testing
