/*
 * Plays a recorded Track as a LocationSource. Each event is delivered at its offset from the
 * moment playback starts, through one-shot timers on the main run loop, with its timestamp
 * replaced by the current time. Location and heading share one playback: starting either stream
 * begins it when no timer is pending, and it halts only once both are stopped. Starting again
 * after the last event replays the track from the beginning and reports its parse problems again.
 */
#include <cstdlib>

#include "platform/base/log.h"
#include "platform/device/location_sources.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"

namespace platform::device {
namespace {

class TrackPlayer final : public LocationSource {
 public:
  explicit TrackPlayer(Track track) : track_(std::move(track)) {
    // hasHeading_ ends up true when any event carries a heading.
    for (const auto& event : track_.events) hasHeading_ = hasHeading_ || event.heading.has_value();
  }
  // Invalidating the timer keeps its callback, which captures this, from running after
  // destruction.
  ~TrackPlayer() override { halt(); }

  bool providesHeading() const override { return hasHeading_; }

  void startLocation() override {
    locationOn_ = true;
    play();
  }
  void stopLocation() override {
    locationOn_ = false;
    if (!headingOn_) halt();
  }
  void startHeading() override {
    headingOn_ = true;
    play();
  }
  void stopHeading() override {
    headingOn_ = false;
    if (!locationOn_) halt();
  }

 private:
  void play() {
    // A pending timer means playback is already running, so starting the second stream joins it
    // mid-track instead of restarting it.
    if (timer_) return;
    next_ = 0;
    start_ = threads::Clock::now();
    for (const auto& problem : track_.problems) {
      if (sink().failure) sink().failure(problem);
    }
    schedule();
  }

  void halt() {
    if (timer_) timer_->invalidate();
    timer_.reset();
  }

  void schedule() {
    if (next_ >= track_.events.size()) {
      timer_.reset();  // the end: the last position stays the current one
      return;
    }
    // Fire times are absolute (start_ plus the offset), so a timer that fires late does not push
    // later events back.
    timer_ = threads::Timer::createWithFireTime(start_ + track_.events[next_].offset, 0, false,
                                                [this](threads::Timer&) { fire(); });
    threads::RunLoop::main().addTimer(timer_, threads::kCommonModes);
  }

  void fire() {
    // Every record that is due (a test clock may have jumped past several).
    const threads::ClockTime now = threads::Clock::now();
    while (next_ < track_.events.size() && start_ + track_.events[next_].offset <= now) {
      const TrackEvent& event = track_.events[next_++];
      // Each stream gets only events that carry its part, and only while it is started; every due
      // event is consumed either way, so records for a stopped stream are skipped, not held back.
      if (event.location && locationOn_ && sink().location) {
        Location location = *event.location;
        // The delivered timestamp is the delivery time, not the recorded one.
        location.timestamp = base::now();
        sink().location(location);
      }
      if (event.heading && headingOn_ && sink().heading) {
        Heading heading = *event.heading;
        heading.timestamp = base::now();
        sink().heading(heading);
      }
    }
    schedule();
  }

  Track track_;
  bool hasHeading_ = false;
  bool locationOn_ = false;
  bool headingOn_ = false;
  size_t next_ = 0;
  threads::ClockTime start_ = 0;
  std::shared_ptr<threads::Timer> timer_;
};

}  // namespace

std::unique_ptr<LocationSource> makeTrackPlayer(Track track) {
  return std::make_unique<TrackPlayer>(std::move(track));
}

}  // namespace platform::device
