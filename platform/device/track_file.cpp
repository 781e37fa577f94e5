// A recorded track from a file: GPX when it starts with XML, else NMEA.

#include <fstream>

#include "platform/device/location_track.h"

namespace platform::device {

// Reads the whole file and parses it as GPX when the first byte after the skipped ones is '<',
// else as NMEA. It fails with Unreadable when the file cannot be opened or is larger than 64 MiB,
// and with NoFixes, naming the first parse problem if there is one, when no event results.
base::ErrorOr<Track> readTrackFile(const std::string& path) {
  constexpr std::streamsize kMaxSize = 64LL * 1024 * 1024;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::Error(LocationTrackErrorDomain, static_cast<std::int64_t>(LocationTrackErrorCode::Unreadable),
                       "cannot read " + path);
  }
  std::string text;
  char chunk[64 * 1024];
  // Reading stops once the text passes the limit, so at most one 64 KiB chunk beyond it is read
  // before the check below.
  while (in && text.size() <= static_cast<size_t>(kMaxSize)) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<size_t>(in.gcount()));
  }
  if (text.size() > static_cast<size_t>(kMaxSize)) {
    return base::Error(LocationTrackErrorDomain, static_cast<std::int64_t>(LocationTrackErrorCode::Unreadable),
                       path + " is too large for a track");
  }
  // find_first_not_of takes its argument as a set of single bytes, skipped in any order; an empty
  // or all-skipped file goes to the NMEA parser.
  const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  Track track = start != std::string::npos && text[start] == '<' ? parseGpxTrack(text) : parseNmeaTrack(text);
  if (track.events.empty()) {
    std::string why = path + " holds no playable fix";
    if (!track.problems.empty()) why += " (" + track.problems.front().localizedDescription() + ")";
    return base::Error(LocationTrackErrorDomain, static_cast<std::int64_t>(LocationTrackErrorCode::NoFixes), why);
  }
  return track;
}

}  // namespace platform::device
