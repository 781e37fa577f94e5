// Keyboard focus on a control that takes no typing (a button, a tab): where
// Tab left it, drawn as a ring over the control and told to assistive
// technology as the element in focus; Return presses it as a tap would.
// Text inputs keep their own focus, the first responder; a control taking
// the keyboard focus makes the first responder let go, so one thing is in
// focus at a time. A touch that begins anywhere ends it. Main thread only.
#pragma once

#include <memory>

namespace platform::ui {

class View;

// Moves the keyboard focus to `control` (a view that is not a text input).
void focusControlByKeyboard(const std::shared_ptr<View>& control);
// The control holding the keyboard focus, or null.
std::shared_ptr<View> keyboardFocusedControl();
// Takes the keyboard focus and its ring away.
void clearKeyboardFocus();
// Assistive technology's element moved to `view` (the screen changed, a menu
// opened): Tab goes on from there, and a control's ring elsewhere goes.
void noteAssistiveFocus(const std::shared_ptr<View>& view);
// That element, while it is still there; null otherwise.
std::shared_ptr<View> assistiveFocus();
// Taps the focused control in the middle of the part that shows; false when
// none holds the focus.
bool pressKeyboardFocusedControl();

}  // namespace platform::ui
