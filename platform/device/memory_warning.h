#pragma once

// Memory warnings: kDidReceiveMemoryWarningNotification posted on the main
// thread when the system runs short of memory, so caches let go of what they
// can rebuild. On Linux the signal is the kernel's pressure stall
// information: a trigger on /proc/pressure/memory that fires when tasks
// stalled on memory for 150 ms within a 2 s window. A thread of its own
// waits for it; each event becomes one notification (the kernel fires at
// most once per window).
//
// Thread safety: every function may be called from any thread.

#include <string>

namespace platform::device {

inline constexpr const char* kDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

class MemoryPressureMonitor {
 public:
  // Arms the trigger on `pressureFile` and starts waiting; true when the
  // kernel accepted it (or the monitor already runs). False, with a log line,
  // where the kernel offers no pressure information or refuses the trigger:
  // warnings then come only from simulateMemoryWarning().
  static bool start(const std::string& pressureFile = "/proc/pressure/memory");
  // Disarms the trigger and ends the thread. Nothing is posted after it
  // returns, apart from a warning already handed to the main thread.
  static void stop();
  static bool isWatchingKernel();

  // Posts the warning on the main thread, as a kernel event does (tests,
  // debugging).
  static void simulateMemoryWarning();
};

}  // namespace platform::device
