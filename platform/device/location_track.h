#pragma once

// Recorded tracks: NMEA 0183 logs (RMC and GGA fixes, HDT headings, any
// talker) and GPX files (track and route points), read into a timeline of
// positions and headings with their offsets from the first record. Lines or
// points that cannot be used are skipped and each is reported as a named
// error (LocationTrackErrorDomain) with its line number; the rest still
// plays. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/device/location.h"

namespace platform::device {

struct TrackEvent {
  double offset = 0;  // seconds after the first record
  std::optional<Location> location;
  std::optional<Heading> heading;
};

struct Track {
  std::vector<TrackEvent> events;  // in time order
  std::vector<base::Error> problems;
};

Track parseNmeaTrack(std::string_view text);
Track parseGpxTrack(std::string_view text);

// Reads the file (at most 64 MiB) and parses it as GPX when it starts with
// XML, else as NMEA. Unreadable when it cannot be read; NoFixes when nothing
// in it can be played.
base::ErrorOr<Track> readTrackFile(const std::string& path);

}  // namespace platform::device
