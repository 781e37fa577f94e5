#pragma once

// Driving screens through the headless display: taps at a view's centre,
// typing into a field, and the alerts on show.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/view.h"

namespace courier::app::testing {

inline platform::graphics::Point centreOf(const std::shared_ptr<platform::ui::View>& v) {
  return v->convertPointTo(platform::graphics::center(v->bounds()), nullptr);
}

inline void tapView(platform::ui::HeadlessDisplay& display, const std::shared_ptr<platform::ui::View>& v) {
  display.tap(centreOf(v));
  display.settle();
}

// Focuses `field` and types `text` on the keyboard.
inline void typeInto(platform::ui::HeadlessDisplay& display, const std::shared_ptr<platform::ui::View>& field,
                     const std::string& text) {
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
