#pragma once

// Driving screens through the headless display: taps at a view's centre,
// typing into a field, and the alerts on show.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"

namespace courier::app::testing {

inline platform::graphics::Point centreOf(const std::shared_ptr<platform::ui::View>& v) {
  return v->convertPointTo(platform::graphics::center(v->bounds()), nullptr);
}

// Runs the main loop (on the real clock) until a tap could reach `v`: a
// view in an animation takes no touches, nor does the window while a
// screen slides. A test clock is stepped by its test instead.
inline void waitUntilStill(const std::shared_ptr<platform::ui::View>& v, double seconds = 10) {
  if (platform::threads::Clock::currentIsManual()) return;
  platform::threads::RunLoop::main().runUntil(
      [&] {
        if (platform::ui::ViewController::isModalTransitionUnderway()) return false;
        for (auto p = v; p; p = p->superview()) {
          if (p->layer()->hasAnimations()) return false;
        }
        return true;
      },
      seconds);
}

inline void tapView(platform::ui::HeadlessDisplay& display, const std::shared_ptr<platform::ui::View>& v) {
  waitUntilStill(v);
  display.tap(centreOf(v));
  display.settle();
}

// Focuses `field` and types `text` on the keyboard.
inline void typeInto(platform::ui::HeadlessDisplay& display, const std::shared_ptr<platform::ui::View>& field,
                     const std::string& text) {
  waitUntilStill(field);
  display.tap(centreOf(field));
  ASSERT_TRUE(field->isFirstResponder());
  display.typeText(text);
  display.settle();
}

// Messages of the alerts on show, oldest first; closes them.
inline std::vector<std::string> takeAlerts() {
  std::vector<std::string> messages;
  for (const auto& alert : platform::ui::AlertView::visibleAlertViews()) {
    messages.push_back(alert->message());
    alert->dismissWithClickedButtonIndex(0, false);
  }
  return messages;
}

}  // namespace courier::app::testing
