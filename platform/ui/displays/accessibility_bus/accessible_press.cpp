#include "platform/ui/displays/accessibility_bus/accessible_press.h"

#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/displays/touch_injector.h"
#include "platform/ui/views/view.h"

namespace platform::ui::accessibility_bus {

namespace {
// A finger of its own, so a press never lifts a finger the display holds down.
constexpr int kPressFinger = 7;
}  // namespace

void press(const std::shared_ptr<View>& view) {
  static auto* injector = new TouchInjector;
  const graphics::Rect frame = screenFrame(*view);
  const graphics::Point middle{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  injector->send({{kPressFinger, middle, TouchPhase::Began}});
  injector->send({{kPressFinger, middle, TouchPhase::Ended}});
}

}  // namespace platform::ui::accessibility_bus
