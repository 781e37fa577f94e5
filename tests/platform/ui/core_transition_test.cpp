// Modal transitions and tab changes asked for while another transition is
// still sliding: whatever the order and the moment, the window ends with
// exactly one screen in it, the expected one, on screen and taking taps.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

class TouchCountingView : public View {
 public:
  int touches = 0;
  std::function<void()> onTouch;  // a Back button filling the screen
  void touchesBegan(const TouchSet&, const Event*) override {}
  void touchesEnded(const TouchSet&, const Event*) override {
    ++touches;
    if (onTouch) onTouch();
  }
};

class TestScreen : public ViewController {
 public:
  void loadView() override {
    auto view = View::create<TouchCountingView>(Screen::mainScreen().bounds());
    view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setView(view);
  }
  int touches() { return touchView().touches; }
  TouchCountingView& touchView() { return *std::static_pointer_cast<TouchCountingView>(view()); }
};

struct Screens {
  std::shared_ptr<TabBarController> tabs;
  std::shared_ptr<TestScreen> a, b, modal, other;
  std::function<void()> tapMiddle;  // a real tap through the display
};

enum class Shown { TabA, TabB, Modal, Other };

struct InterruptedTransition {
  const char* name;
  // Settled before the transition starts.
  std::function<void(Screens&)> before;
  std::function<void(Screens&)> transition;
  // Asked while `transition` slides.
  std::function<void(Screens&)> interruption;
  // Asked once everything settled (may be empty).
  std::function<void(Screens&)> after;
  Shown expected;
  // Where the interruption is a tap: what shows when it comes after the
  // slide (a tap during it goes nowhere).
  std::optional<Shown> expectedForATapAfterTheSlide = std::nullopt;
};

void presentModal(Screens& s) { s.a->presentViewController(s.modal, true); }
void presentOther(Screens& s) { s.a->presentViewController(s.other, true); }
void dismissModal(Screens& s) { s.modal->dismissViewController(true); }
void selectB(Screens& s) { s.tabs->tabBarDidSelectIndex(1); }

const InterruptedTransition kTransitions[] = {
    {"BackDuringSlideIn", {}, presentModal, dismissModal, {}, Shown::TabA},
    {"BackThenRowDuringSlideIn", {}, presentModal,
     [](Screens& s) { dismissModal(s); presentOther(s); }, {}, Shown::Other},
    {"TwoBacksDuringSlideIn", {}, presentModal, [](Screens& s) { dismissModal(s); dismissModal(s); }, {},
     Shown::TabA},
    {"PresentFromTheArrivingScreen", {}, presentModal,
     [](Screens& s) { s.modal->presentViewController(s.other, true); }, {}, Shown::Other},
    {"TabChangeDuringSlideIn", {}, presentModal, selectB, dismissModal, Shown::TabB},
    {"RowDuringSlideOut", presentModal, dismissModal, presentOther, {}, Shown::Other},
    {"SecondBackDuringSlideOut", presentModal, dismissModal, dismissModal, {}, Shown::TabA},
    {"TabChangeDuringSlideOut", presentModal, dismissModal, selectB, {}, Shown::TabB},
    {"BackTappedDuringSlideIn", {}, presentModal,
     [](Screens& s) {
       s.modal->touchView().onTouch = [&s] { dismissModal(s); };
       s.tapMiddle();
     },
     {}, Shown::Modal, Shown::TabA},
    {"DismissFromThePresenterDuringSlideIn", {}, presentModal,
     [](Screens& s) { s.tabs->dismissViewController(true); }, {}, Shown::TabA},
};

// Seconds into the slide at which the interruption comes: the same turn,
// early, the middle, the last frame, and just after it ended.
constexpr double kMoments[] = {0, 0.05, 0.15, kModalTransitionDuration - 1.0 / 60, kModalTransitionDuration + 0.02};

class CoreTransitionTest : public CoreTest,
                           public ::testing::WithParamInterface<std::tuple<InterruptedTransition, double>> {
 protected:
  Screens makeScreens() {
    Screens s;
    s.tabs = ViewController::create<TabBarController>();
    s.a = ViewController::create<TestScreen>();
    s.b = ViewController::create<TestScreen>();
    s.modal = ViewController::create<TestScreen>();
    s.other = ViewController::create<TestScreen>();
    s.tabs->setViewControllers({s.a, s.b});
    window_->setRootViewController(s.tabs);
    s.tapMiddle = [this] { display_->tap({375.0 / 2, 300}); };
    return s;
  }
  // Frame by frame, so that a transition that waited gets its own slide.
  void settle() { display_->step(4 * kModalTransitionDuration, 1.0 / 60); }
};

TEST_P(CoreTransitionTest, EndsWithTheExpectedScreenInPlaceAndTakingTaps) {
  const auto& [c, moment] = GetParam();
  Screens s = makeScreens();
  if (c.before) {
    c.before(s);
    settle();
  }
  c.transition(s);
  if (moment > 0) display_->step(moment, 1.0 / 60);
  c.interruption(s);
  settle();
  if (c.after) {
    c.after(s);
    settle();
  }

  const Shown expected =
      c.expectedForATapAfterTheSlide && moment > kModalTransitionDuration ? *c.expectedForATapAfterTheSlide : c.expected;
  std::shared_ptr<TestScreen> shown;
  std::shared_ptr<View> topView;
  switch (expected) {
    case Shown::TabA: shown = s.a; topView = s.tabs->view(); break;
    case Shown::TabB: shown = s.b; topView = s.tabs->view(); break;
    case Shown::Modal: shown = s.modal; topView = s.modal->view(); break;
    case Shown::Other: shown = s.other; topView = s.other->view(); break;
  }
  ASSERT_EQ(window_->subviews().size(), 1u) << "the window holds exactly one screen";
  EXPECT_EQ(window_->subviews().front(), topView);
  EXPECT_EQ(topView->frame(), window_->bounds());
  for (const auto& screen : {s.a, s.b, s.modal, s.other}) {
    EXPECT_EQ(screen->isViewVisible(), screen == shown);
    EXPECT_FALSE(screen->isViewAppearing() || screen->isViewDisappearing());
    EXPECT_FALSE(screen->isBeingPresented() || screen->isBeingDismissed());
  }
  EXPECT_EQ(s.tabs->isViewVisible(), topView == s.tabs->view());
  const bool modalShown = expected == Shown::Modal || expected == Shown::Other;
  EXPECT_EQ(s.tabs->presentedViewController() != nullptr, modalShown);

  const int before = shown->touches();
  display_->tap({375.0 / 2, 300});
  EXPECT_EQ(shown->touches(), before + 1) << "the screen in place takes the tap";

  // And the window still presents and dismisses as usual.
  if (!modalShown) {
    auto again = ViewController::create<TestScreen>();
    shown->presentViewController(again, true);
    settle();
    EXPECT_EQ(window_->subviews(), std::vector<std::shared_ptr<View>>{again->view()});
    again->dismissViewController(true);
    settle();
    EXPECT_EQ(window_->subviews(), std::vector<std::shared_ptr<View>>{s.tabs->view()});
    EXPECT_TRUE(shown->isViewVisible());
  } else {
    s.tabs->dismissViewController(true);
    settle();
    EXPECT_EQ(window_->subviews(), std::vector<std::shared_ptr<View>>{s.tabs->view()});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CoreTransitionTest, ::testing::Combine(::testing::ValuesIn(kTransitions), ::testing::ValuesIn(kMoments)),
    [](const ::testing::TestParamInfo<CoreTransitionTest::ParamType>& info) {
      return std::string(std::get<0>(info.param).name) + "_at" +
             std::to_string(static_cast<int>(std::get<1>(info.param) * 1000)) + "ms";
    });

}  // namespace
}  // namespace platform::ui::testing
