// The application's own keys for what a screen reader's user could
// otherwise do only through actions their reader never invokes: Escape
// works a cancel (the HUD's), F5 (and Ctrl+R) refreshes the list in front,
// Delete removes the row the reader is on (asking first where a swipe's
// delete asks). Each does the view's action that names that key
// (`views/accessibility_actions.h`). Main thread only.
#pragma once

#include "platform/ui/views/accessibility_actions.h"

namespace platform::ui {

// True when a view's action for `key` did something.
// While the application ignores interaction events, does nothing (and
// counts as done). A refresh where nothing can be refreshed is told (`kNothingToRefreshText`)
// and counts as done.
bool performActionKey(AccessibilityActionKey key);

inline constexpr const char* kNothingToRefreshText = "此页无可刷新";

}  // namespace platform::ui
