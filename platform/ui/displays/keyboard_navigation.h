// The screen worked by keyboard alone, for keys no text input takes: Tab and
// Shift+Tab move between the key window's fields and controls (buttons,
// switches, tabs, views that say they are buttons: what a tap would reach)
// in reading order (top to bottom, then left to right), a control's focus
// shown and told as `keyboard_focus.h` says, and Return presses that
// control (with none, the control the screen reader is on); Page Down and Page Up scroll the list the first responder lies in, else the largest one shown, by a screen less a
// row (a paging view, such as a guide, by a page); Right and Left (Down and
// Up for pages that turn downward) turn a paging view's page while no text
// input has the keyboard. Main thread only.
#pragma once

#include "platform/ui/views/text_input.h"

namespace platform::ui {

class ScrollView;

// True when the key moved something.
bool navigateByKey(Key key, KeyModifiers modifiers);

// Scrolls `scroll` a page forward or back (a paging view to the next or
// previous page); false when it is at that end.
bool scrollByPage(ScrollView& scroll, bool forward);

}  // namespace platform::ui
