// Watches the accessibility bus's registry for assistive technology that
// starts listening to windows being activated or to focus changes (a screen
// reader started after the application). What was told before anyone
// listened was dropped, so the bridge tells it again. Main thread only.
#pragma once

#include <functional>

namespace platform::ui::accessibility_bus {

// `listening` is called on a later turn of the main loop (once for several
// registrations that come together). False when the bus cannot be watched
// (the bridge's own start of listening is still told).
bool watchListeners(std::function<void()> listening);
void stopWatchingListeners();

// Whether assistive technology on the bus listens for announcements (a
// screen reader that does not, Orca 43, hears only notifications that show)
// and for objects that start showing. Asked of the registry; both true when
// the bus cannot be watched.
struct HeardEvents {
  bool announcements = true;
  bool showing = true;
};
HeardEvents heardEvents();

// Calls `listening` as the watch does: the bridge itself started listening
// (assistive technology was already there when the application came).
void noteListenersArrived();

}  // namespace platform::ui::accessibility_bus
