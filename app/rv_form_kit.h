// Small building blocks the account and form screens share: the teal action
// button with its grey disabled state, the separator line, touch actions
// that hold the screen weakly, and the two-level dismissal of a screen that
// closes itself together with the screen below it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/rv_basic_controller.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/button.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace courier::app {

inline constexpr platform::graphics::Color kColorCaptionGrey{45.0 / 255, 45.0 / 255, 45.0 / 255, 1};
inline constexpr platform::graphics::Color kColorValueGrey{95.0 / 255, 95.0 / 255, 95.0 / 255, 1};
inline constexpr platform::graphics::Color kColorDisabledGrey{215.0 / 255, 215.0 / 255, 215.0 / 255, 1};

inline double bottomOf(const std::shared_ptr<platform::ui::View>& view) {
  return platform::graphics::maxY(view->frame());
}

// A custom button with a white title of `fontSize`, a teal background (grey
// while disabled) and corners of radius 3.
std::shared_ptr<platform::ui::Button> makeThemeButton(const platform::graphics::Rect& frame, const std::string& title,
                                                      double fontSize);

// Navigation-bar items of a screen with a back button and nothing else.
RVBasicController::MenuItemProvider backButtonOnly(RVBasicController& screen);

// The "seperator" image line.
std::shared_ptr<platform::ui::View> makeSeparator(const platform::graphics::Rect& frame);

// Calls `action` on the screen on touch-up-inside while the screen lives.
template <class Screen>
void onTouchUp(platform::ui::Control& control, const std::shared_ptr<Screen>& screen, void (Screen::*action)()) {
  std::weak_ptr<Screen> weak = screen;
  control.addAction([weak, action](platform::ui::Control&) {
    if (auto s = weak.lock()) ((*s).*action)();
  }, platform::ui::kControlEventTouchUpInside);
}

// Asks the presenter of `screen`'s presenter to dismiss what it presented, so
// both close at once; falls back to the parent's parent for a screen that is
// not presented.
void dismissTwoLevels(platform::ui::ViewController& screen);

}  // namespace courier::app
