// Screens as assistive technology hears of them: the screen in front of a
// window (its root controller, or what that presents on top, once in place,
// or a screen whose view is laid on the window over the root's, covering it)
// and its title (its navigation bar's, else the controller's; a tab bar's
// chosen screen's, else its tab's, also for an untitled screen holding the
// tab bar). A change of the screen in front is announced with its
// title. Main thread only.
#pragma once

#include <memory>
#include <string>

namespace platform::ui {
class View;
class ViewController;
class Window;
}  // namespace platform::ui

namespace platform::ui::accessibility_bus {

struct FrontScreen {
  std::shared_ptr<ViewController> controller;  // null: none
  bool moving = false;  // a screen sliding in or out over `controller`
};

FrontScreen frontScreen(const Window& window);

// The screen's title; empty when it has none.
std::string screenTitle(ViewController& screen);

// Whether `view` is the title a navigation bar shows (read as a heading).
bool isNavigationTitle(const View& view);

}  // namespace platform::ui::accessibility_bus
