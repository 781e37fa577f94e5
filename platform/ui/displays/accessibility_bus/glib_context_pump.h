// Runs GLib's default main context inside the main run loop, so that GLib
// sources (the accessibility bridge's D-Bus connection) are dispatched on
// the main thread between the loop's other work, never on a thread of their
// own: what they call into (views) is main-thread only.
//
// The pump asks GLib which descriptors and time-out it waits on, watches
// those in the main run loop (all common modes), and lets GLib dispatch when
// one is ready or the time-out passes. Code of ours that hands GLib new work
// from the main thread calls poke(), since GLib does not wake the thread
// that owns its context. Main thread only.
#pragma once

namespace platform::ui::accessibility_bus {

class GlibContextPump {
 public:
  // Takes the default context for the main thread and starts watching it.
  // Again: nothing. Returns false when another thread owns the context.
  static bool start();
  // Stops watching and lets the context go.
  static void stop();
  // Dispatches what is ready at the main loop's next turn and watches the
  // context anew.
  static void poke();
};

}  // namespace platform::ui::accessibility_bus
