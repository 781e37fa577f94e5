#include "platform/ui/displays/window_system_clock.h"

#include <algorithm>

namespace platform::ui {

void WindowSystemClock::reset() { lastServer_.reset(); }

threads::ClockTime WindowSystemClock::happenedAt(std::uint32_t serverMilliseconds, threads::ClockTime readAt) {
  // A platform clock that went back (a test's clock installed) makes the
  // past offsets meaningless.
  if (lastServer_ && readAt < lastReadAt_) reset();
  lastReadAt_ = readAt;
  if (!lastServer_) {
    lastServer_ = serverMilliseconds;
    offset_ = readAt - serverMilliseconds / 1000.0;
    offsetSetAt_ = readAt;
    lastHappened_ = readAt;
    return readAt;
  }
  // Events come in the server's order: the step since the last one, taken
  // as signed, carries the count across a wrap.
  *lastServer_ += static_cast<std::int32_t>(serverMilliseconds - static_cast<std::uint32_t>(*lastServer_));
  const double server = static_cast<double>(*lastServer_) / 1000.0;
  const double allowed = offset_ + (readAt - offsetSetAt_) * kDriftAllowance;
  offset_ = std::min(allowed, readAt - server);
  offsetSetAt_ = readAt;
  lastHappened_ = std::clamp(server + offset_, lastHappened_, readAt);
  return lastHappened_;
}

}  // namespace platform::ui
