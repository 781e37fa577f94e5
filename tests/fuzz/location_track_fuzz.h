#pragma once

// Feeds arbitrary bytes to the readers of recorded tracks (NMEA logs and GPX
// files) and checks what they promise: every event in time order with a
// valid coordinate, every problem a named track error. Shared by the
// libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/device/location_track.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void requireSoundTrack(const platform::device::Track& track) {
  double last = 0;
  for (const auto& event : track.events) {
    require(event.offset >= last, "track events out of time order");
    last = event.offset;
    require(event.location || event.heading, "a track event with nothing in it");
    if (event.location) {
      require(platform::device::isValidCoordinate(event.location->coordinate), "a track fix off the globe");
    }
    if (event.heading) {
      require(event.heading->trueHeading >= 0 && event.heading->trueHeading < 360, "a heading out of range");
    }
  }
  for (const auto& problem : track.problems) {
    require(problem.domain() == platform::device::LocationTrackErrorDomain, "a track problem of another domain");
  }
}

inline void exerciseTrackReaders(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  requireSoundTrack(platform::device::parseNmeaTrack(text));
  requireSoundTrack(platform::device::parseGpxTrack(text));
}

}  // namespace courier::fuzz
