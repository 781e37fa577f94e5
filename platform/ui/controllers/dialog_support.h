// What the alert view and the action sheet share: the buttons of their rows,
// the dimmed window they show in, and index lookups that answer out-of-range
// indexes with an empty value. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"

namespace platform::ui {

class Button;
class View;
class Window;

// A system button framed by a hairline, calling `tapped` on touch-up inside.
std::shared_ptr<Button> makeDialogButton(const std::string& title, const graphics::Font& font,
                                         graphics::Color background, std::function<void()> tapped);

// A screen-sized window at alert level, dimming what lies below, with
// `content` added; the caller lays it out and makes it key and visible.
std::shared_ptr<Window> makeDimmedWindow(const std::shared_ptr<View>& content);

// Escape does what the dialog's cancel button does (`cancel`, true when it
// did something), offered to assistive technology under the button's
// `title`; without a title (no cancel button) Escape does nothing here.
void offerCancelByEscape(View& dialog, const std::optional<std::string>& title, std::function<bool()> cancel);

// Hides `window` (if any) and lets it go.
void closeDimmedWindow(std::shared_ptr<Window>& window);

// The element at `index`, or an empty one when `index` is out of range.
template <class T>
T elementAtIndex(const std::vector<T>& elements, long index) {
  if (index < 0 || index >= static_cast<long>(elements.size())) return {};
  return elements[static_cast<std::size_t>(index)];
}

}  // namespace platform::ui
