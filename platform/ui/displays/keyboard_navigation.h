// The screen worked by keyboard alone, for keys no text input takes: Tab and
// Shift+Tab move between the fields and controls (buttons, switches, tabs,
// rows a tap selects, views that say they are buttons: what a tap would
// reach, so nothing a higher window such as a HUD's mask covers, and that
// window's own controls) in reading order (top to bottom, then left to
// right; a list's together, its rows scrolled into sight and made as Tab
// comes to them), a control's focus shown and told as `keyboard_focus.h`
// says; Return and Space press that control (with none, the control the
// screen reader is on); Down and Up walk the screen reader element by
// element (`keyboard_reader_walk.h`); Escape, F5 (Ctrl+R) and Delete do the
// actions that name them (`keyboard_action_keys.h`); Page Down and Page Up
// scroll the list the first responder lies in, else the largest one shown,
// by a screen less a row (a paging view, such as a guide, by a page), and
// say so at its ends; Right and Left (Down and Up for pages that turn
// downward) turn a paging view's page while no text input has the keyboard.
// Main thread only.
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
