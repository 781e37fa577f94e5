/*
 * Exercises a button's control events and state-dependent looks. A parameterized test presses a
 * button and releases it at an offset from its centre, checking which events arrive in which order
 * and that a disabled button sends none. Other tests check target-action with live, removed and
 * expired targets, that a tap recogniser on the root view does not take the button's tap, that
 * per-state titles and colours fall back to the normal state, and that the image is laid out
 * inside the content insets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

// Records which control events arrived, in order.
struct EventLog {
  std::vector<std::string> events;
  // Registers one action per watched event, each appending its short name, so the log shows both
  // which events arrived and their order.
  void attach(Control& control) {
    const std::pair<ControlEvents, const char*> names[] = {
        {kControlEventTouchDown, "down"},         {kControlEventTouchUpInside, "up-inside"},
        {kControlEventTouchUpOutside, "up-outside"}, {kControlEventTouchDragExit, "exit"},
        {kControlEventTouchCancel, "cancel"},
    };
    for (auto [event, name] : names) {
      // Copied into a string so each action holds its own name.
      std::string n = name;
      control.addAction([this, n](Control&) { events.push_back(n); }, event);
    }
  }
};

struct TouchCase {
  const char* name;
  // The button is 100 by 44, so half-height is 22: {5, 3} stays inside, while {0, 80} leaves 58
  // points below its bottom edge.
  graphics::Point release;  // relative to the button's centre
  // When false, the expected list is empty: a disabled button sends no events at all.
  bool enabled;
  std::vector<std::string> expected;
};

class ButtonTouchTest : public ControlsTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(ButtonTouchTest, SendsTouchUpInsideOnlyWhenReleasedInside) {
  const TouchCase& c = GetParam();
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame({{50, 100}, {100, 44}});
  button->setTitle("登录", kControlStateNormal);
  button->setEnabled(c.enabled);
  root_->addSubview(button);
  EventLog log;
  log.attach(*button);

  graphics::Point center = screenCenter(button);
  display_->touchDown(center);
  // Only an enabled button highlights, so the expectation equals the case's enabled flag.
  EXPECT_EQ(button->isHighlighted(), c.enabled) << "highlighted while the finger is down";
  graphics::Point release{center.x + c.release.x, center.y + c.release.y};
  display_->touchMove(release);
  display_->touchUp(release);
  display_->settle();

  EXPECT_EQ(log.events, c.expected);
  // Whatever the case, the highlight is cleared once the finger is up.
  EXPECT_FALSE(button->isHighlighted());
}

// The last argument turns each case's name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonTouchTest,
    ::testing::Values(TouchCase{"inside", {5, 3}, true, {"down", "up-inside"}},
                      TouchCase{"dragged_out", {0, 80}, true, {"down", "exit", "up-outside"}},
                      TouchCase{"disabled", {0, 0}, false, {}}),
    [](const ::testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

// A target that is a screen-like object receiving the action with and
// without the sender.
class Presenter final : public base::Object {
 public:
  // Takes no sender, while onOpen receives the sending control; both are registered for the same
  // event.
  void onBackPrev() { ++back; }
  void onOpen(Control& sender) { lastSender = &sender; }
  int back = 0;
  Control* lastSender = nullptr;
};

TEST_F(ControlsTest, TargetActionReachesLiveTargetsOnly) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  auto screen = std::make_shared<Presenter>();
  button->addTarget(screen, &Presenter::onBackPrev, kControlEventTouchUpInside);
  button->addTarget(screen, &Presenter::onOpen, kControlEventTouchUpInside);
  // One send calls both actions: back counts 1 and lastSender is the button itself.
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(screen->back, 1);
  EXPECT_EQ(screen->lastSender, button.get());

  // Removing by target drops both actions for that event, so the next send leaves back at 1.
  button->removeTarget(screen.get(), kControlEventTouchUpInside);
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(screen->back, 1);

  // A target that is gone is skipped, not called through a dangling pointer.
  button->addTarget(screen, &Presenter::onBackPrev, kControlEventTouchUpInside);
  // No expectation follows: the test passes as long as this send completes with the only owning
  // pointer released.
  screen.reset();
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
}

TEST_F(ControlsTest, ButtonKeepsItsTapFromTheRootViewsTapRecognizer) {
  int rootTaps = 0;
  // This recogniser would count any tap that lands in the root view and is not kept by a subview.
  root_->addGestureRecognizer(
      GestureRecognizer::withAction<TapGestureRecognizer>([&](GestureRecognizer&) { ++rootTaps; }));
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame({{10, 300}, {300, 46}});
  int presses = 0;
  button->addAction([&](Control&) { ++presses; }, kControlEventTouchUpInside);
  root_->addSubview(button);
  display_->tap(screenCenter(button));
  // The point (160, 100) is above the button, whose frame starts at y 300, so only this tap
  // reaches the root recogniser.
  display_->tap({160, 100});
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(rootTaps, 1) << "only the tap beside the button reaches the root view's recogniser";
}

// The disabled state gets its own colour but no title, so its title falls back to the normal one.
TEST_F(ControlsTest, ButtonStateValuesFallBackToNormal) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame({{0, 0}, {200, 46}});
  button->setTitle("重发消息", kControlStateNormal);
  button->setTitleColor(graphics::kWhiteColor, kControlStateNormal);
  button->setTitleColor(graphics::kRedColor, kControlStateDisabled);
  EXPECT_EQ(button->currentTitle(), "重发消息");
  button->setEnabled(false);
  EXPECT_EQ(button->currentTitle(), "重发消息") << "the disabled state has no own title";
  EXPECT_EQ(button->currentTitleColor(), graphics::kRedColor);
  // Changing the normal title while disabled still updates the label, since the disabled state
  // takes its title from normal.
  button->setTitle("60", kControlStateNormal);
  EXPECT_EQ(button->titleLabel()->text(), "60");
}

TEST_F(ControlsTest, ButtonLaysOutImageWithinContentInsets) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  button->setFrame({{0, 0}, {44, 44}});
  // A 40 by 40 buffer at four bytes per pixel, every byte 255.
  std::vector<std::uint8_t> red(40 * 40 * 4, 255);
  button->setImage(graphics::Image::fromPixels(40, 40, graphics::PixelFormat::RGBA8, red.data()),
                   kControlStateNormal);
  // Insets of 10 on each side leave a 24 by 24 area inside the 44 by 44 frame; aspect-fit scales
  // the square image to fill it, giving the frame (10, 10, 24, 24).
  button->setContentEdgeInsets({10, 10, 10, 10});
  button->imageView()->setContentMode(ContentMode::ScaleAspectFit);
  button->layoutIfNeeded();
  EXPECT_EQ(button->imageView()->frame(), graphics::makeRect(10, 10, 24, 24));
}

}  // namespace
}  // namespace platform::ui
