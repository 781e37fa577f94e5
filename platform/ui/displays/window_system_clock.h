// When a window system's input event happened, on the platform clock
// (threads::Clock). X11 stamps each event with the server's clock, in
// milliseconds on 32 bits (wrapping every 49.7 days); the main thread may
// read it much later, after a screen that slid under the pointer has
// stopped, and the read time would say the touch came after the slide.
//
// The two clocks' offset is unknown, but an event is never read before it
// happened, so (read time - server time) is never below it: the smallest
// such difference seen is the estimate. It may rise by a small drift
// allowance per second, so that clocks that drift apart (a remote server)
// are followed. An estimate never below the true offset means a touch is
// never judged earlier than it happened. Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/threads/clock.h"

namespace platform::ui {

class WindowSystemClock {
 public:
  // How fast the offset estimate may rise, in seconds a second.
  static constexpr double kDriftAllowance = 1e-3;

  // Learns from an event stamped `serverMilliseconds` and read at `readAt`,
  // and returns when it happened: never after `readAt`, never before an
  // earlier event's answer.
  threads::ClockTime happenedAt(std::uint32_t serverMilliseconds, threads::ClockTime readAt);

 private:
  void reset();

  std::optional<std::int64_t> lastServer_;  // milliseconds, unwrapped
  double offset_ = 0;                       // platform clock - server clock, seconds
  threads::ClockTime offsetSetAt_ = 0;
  threads::ClockTime lastReadAt_ = 0;
  threads::ClockTime lastHappened_ = 0;
};

}  // namespace platform::ui
