#pragma once

// Memory warnings: kDidReceiveMemoryWarningNotification posted on the main
// thread when the system runs short of memory, so caches let go of what they
// can rebuild. On Linux the signal is the kernel's pressure stall
// information: a trigger on /proc/pressure/memory that fires when tasks
// stalled on memory for 150 ms within a 2 s window. A thread of its own
// waits for it; each event becomes one notification (the kernel fires at
// most once per window). Where the kernel offers no pressure information
// (the file is missing, or pressure accounting is switched off) the thread
// samples available memory instead (memory_availability.h) and posts one
// warning per low-memory episode.
//
// Thread safety: every function may be called from any thread.

#include <string>

#include "platform/device/memory_availability.h"

namespace platform::device {

inline constexpr const char* kDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

class MemoryPressureMonitor {
 public:
  enum class Source { None, Pressure, Availability };

  // Arms the trigger on `pressureFile` and starts waiting; where the kernel
  // offers no pressure information or refuses the trigger (with a log line),
  // samples `fallback` instead. True when memory is watched either way (or
  // the monitor already runs).
  static bool start(const std::string& pressureFile = "/proc/pressure/memory",
                    const MemoryAvailabilitySources& fallback = {});
  // Ends the watching and its thread. Nothing is posted after it returns,
  // apart from a warning already handed to the main thread.
  static void stop();
  static bool isWatchingKernel() { return watching() == Source::Pressure; }
  static Source watching();

  // Posts the warning on the main thread, as a kernel event does (tests,
  // debugging).
  static void simulateMemoryWarning();
};

}  // namespace platform::device
