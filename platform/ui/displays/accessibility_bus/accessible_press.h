// Pressing a view for assistive technology, as phones activate an element:
// a tap at the middle of the view, through the same touch path a finger
// takes, so controls, cells and gesture recognisers answer as to a finger.
// Main thread only.
#pragma once

#include <memory>

namespace platform::ui {
class View;
}

namespace platform::ui::accessibility_bus {

void press(const std::shared_ptr<View>& view);

}  // namespace platform::ui::accessibility_bus
