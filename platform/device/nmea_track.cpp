// NMEA 0183 sentences: "$<talker><type>,<fields>*<checksum>". Positions come
// from RMC (position, speed, course, date) and GGA (position, altitude,
// dilution of precision) sentences with the same time of day, merged into
// one fix; headings from HDT.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/base/strings.h"
#include "platform/device/location_track.h"

namespace platform::device {
namespace {

// Horizontal accuracy in metres per unit of HDOP: a typical receiver's range
// error.
constexpr double kMetresPerDilution = 5.0;
// One knot is 1852 m per 3600 s, about 0.514444 m/s.
constexpr double kMetresPerSecondPerKnot = 0.514444;

base::Error trackError(LocationTrackErrorCode code, size_t line, const std::string& what) {
  return base::Error(LocationTrackErrorDomain, static_cast<std::int64_t>(code),
                     "line " + std::to_string(line) + ": " + what);
}

// Empty fields are kept, because NMEA fields are positional: "a,,b" gives "a", "", "b", a trailing
// comma gives an empty last part, and an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<double> number(std::string_view field) {
  const auto value = base::parseDouble(field);
  // Rejects infinities and NaN as well as text that does not parse.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// "ddmm.mmmm" (or "dddmm.mmmm") with its hemisphere letter.
std::optional<double> angle(std::string_view field, std::string_view hemisphere, int degreeDigits, double limit) {
  // At least two minute digits must follow the degrees. For example, "4807.038" with N and 2
  // degree digits gives 48 + 7.038 / 60 = 48.1173.
  if (field.size() < static_cast<size_t>(degreeDigits) + 2 || hemisphere.size() != 1) return std::nullopt;
  auto degrees = number(field.substr(0, degreeDigits));
  auto minutes = number(field.substr(degreeDigits));
  if (!degrees || !minutes || *minutes >= 60 || *minutes < 0) return std::nullopt;
  double value = *degrees + *minutes / 60.0;
  const char h = hemisphere[0];
  if (h == 'S' || h == 'W') value = -value;
  else if (h != 'N' && h != 'E') return std::nullopt;
  // The limit (90 or 180) is checked after the sign is applied.
  if (std::fabs(value) > limit) return std::nullopt;
  return value;
}

// "hhmmss[.sss]" -> seconds of the day.
std::optional<double> timeOfDay(std::string_view field) {
  if (field.size() < 6) return std::nullopt;
  auto h = number(field.substr(0, 2));
  auto m = number(field.substr(2, 2));
  auto s = number(field.substr(4));
  // Seconds up to 60.999 are allowed, which admits a leap second. For example, "123519" gives
  // 12*3600 + 35*60 + 19 = 45319.
  if (!h || !m || !s || *h > 23 || *m > 59 || *s >= 61 || *s < 0) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

// "ddmmyy" -> seconds since 1970 at midnight UTC.
std::optional<double> dateOf(std::string_view field) {
  if (field.size() != 6) return std::nullopt;
  auto d = number(field.substr(0, 2));
  auto mo = number(field.substr(2, 2));
  auto y = number(field.substr(4, 2));
  if (!d || !mo || !y || *d < 1 || *d > 31 || *mo < 1 || *mo > 12) return std::nullopt;
  std::tm parts{};
  parts.tm_mday = static_cast<int>(*d);
  parts.tm_mon = static_cast<int>(*mo) - 1;
  // tm_year counts from 1900: yy below 80 becomes 20yy, otherwise 19yy. timegm reads the fields as
  // UTC.
  parts.tm_year = static_cast<int>(*y) + (*y < 80 ? 100 : 0);
  return static_cast<double>(::timegm(&parts));
}

// One fix being assembled from the sentences that share a timestamp.
struct Pending {
  double time = 0;  // seconds: date (when known) plus time of day
  std::optional<Location> location;
  std::optional<Heading> heading;
};

}  // namespace

Track parseNmeaTrack(std::string_view text) {
  Track track;
  std::optional<Pending> pending;
  std::optional<double> firstTime;
  // Stays 0 until an RMC is seen, so a log with only GGA uses bare times of day.
  double date = 0;           // midnight of the last RMC date
  // -1 means no time of day has been seen since the last date change.
  double lastTimeOfDay = -1;
  auto flush = [&] {
    if (!pending || (!pending->location && !pending->heading)) return;
    // Offsets are measured from the time of the first record that is emitted.
    if (!firstTime) firstTime = pending->time;
    // A clock that steps back (a receiver resetting, a log spliced
    // together) never plays backwards: such a record follows at once.
    const double offset = pending->time - *firstTime;
    // Each offset is clamped to at least the previous one: times 100, 105, 103 give offsets 0, 5,
    // 5.
    track.events.push_back({track.events.empty() ? offset : std::max(offset, track.events.back().offset),
                            pending->location, pending->heading});
    pending.reset();
  };
  // The record for a time of day: the pending one when the time matches.
  auto recordAt = [&](double seconds) -> Pending& {
    // A log running past midnight without dates: the next day.
    if (lastTimeOfDay >= 0 && seconds + 43200 < lastTimeOfDay) date += 86400;
    lastTimeOfDay = seconds;
    // A step back of more than 12 h counts as midnight: 86390 followed by 5 moves the date on by
    // 86400, giving 86405, 15 s later.
    const double time = date + seconds;
    // Within 1e-6 s the sentences merge into the pending record; any other time flushes it and
    // starts a new one.
    if (!pending || std::fabs(pending->time - time) > 1e-6) {
      flush();
      pending = Pending{time, std::nullopt, std::nullopt};
    }
    return *pending;
  };

  size_t lineNumber = 0;
  for (std::string_view line : split(text, '\n')) {
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line[0] != '$') {
      track.problems.push_back(trackError(LocationTrackErrorCode::InvalidValue, lineNumber, "not an NMEA sentence"));
      continue;
    }
    const size_t star = line.rfind('*');
    // The last '*' must be followed by exactly two checksum characters.
    if (star == std::string_view::npos || star + 3 != line.size()) {
      track.problems.push_back(trackError(LocationTrackErrorCode::TruncatedLine, lineNumber, "sentence cut short"));
      continue;
    }
    unsigned sum = 0;
    // XOR of every byte strictly between '$' and '*'.
    for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
    const std::string given(line.substr(star + 1));
    char* end = nullptr;
    const unsigned long expected = std::strtoul(given.c_str(), &end, 16);
    // strtoul must use up both hex digits: "*47" gives 0x47 and must equal the computed sum.
    if (end != given.c_str() + 2 || expected != sum) {
      track.problems.push_back(trackError(LocationTrackErrorCode::BadChecksum, lineNumber, "checksum mismatch"));
      continue;
    }
    const auto fields = split(line.substr(1, star - 1), ',');
    // The address must be a 2-letter talker plus a 3-letter type, as in "GPRMC"; an address of
    // another length is skipped without recording a problem.
    if (fields[0].size() != 5) continue;  // proprietary or unknown: ignored
    const std::string_view type = fields[0].substr(2);
    if (type == "RMC") {
      // RMC must reach the date at index 9.
      if (fields.size() < 10) {
        track.problems.push_back(trackError(LocationTrackErrorCode::TruncatedLine, lineNumber, "RMC fields missing"));
        continue;
      }
      // Any status other than "A" is dropped without recording a problem.
      if (fields[2] != "A") continue;  // receiver warning: no fix
      auto seconds = timeOfDay(fields[1]);
      auto latitude = angle(fields[3], fields[4], 2, 90);
      auto longitude = angle(fields[5], fields[6], 3, 180);
      auto day = dateOf(fields[9]);
      if (!seconds || !latitude || !longitude || !day) {
        track.problems.push_back(trackError(LocationTrackErrorCode::InvalidValue, lineNumber, "RMC values out of range"));
        continue;
      }
      // A new date ends the midnight guess, so the next time of day does not add a day.
      if (*day != date) lastTimeOfDay = -1;  // a dated sentence resets the midnight guess
      date = *day;
      Pending& record = recordAt(*seconds);
      Location location = record.location.value_or(Location{});
      location.coordinate = {*latitude, *longitude};
      // A negative accuracy gets the one-unit default of 5 m; an accuracy already merged from a
      // GGA is kept.
      if (location.horizontalAccuracy < 0) location.horizontalAccuracy = kMetresPerDilution;
      if (auto knots = number(fields[7])) location.speed = *knots * kMetresPerSecondPerKnot;
      // A course outside 0..360 leaves the field as it was.
      if (auto course = number(fields[8]); course && *course >= 0 && *course < 360) location.course = *course;
      location.timestamp = base::dateFromTimeIntervalSince1970(record.time);
      record.location = location;
    } else if (type == "GGA") {
      if (fields.size() < 10) {
        track.problems.push_back(trackError(LocationTrackErrorCode::TruncatedLine, lineNumber, "GGA fields missing"));
        continue;
      }
      // Field 6 is the fix quality: empty or "0" means the receiver has no fix.
      if (fields[6].empty() || fields[6] == "0") continue;  // no fix
      auto seconds = timeOfDay(fields[1]);
      auto latitude = angle(fields[2], fields[3], 2, 90);
      auto longitude = angle(fields[4], fields[5], 3, 180);
      if (!seconds || !latitude || !longitude) {
        track.problems.push_back(trackError(LocationTrackErrorCode::InvalidValue, lineNumber, "GGA values out of range"));
        continue;
      }
      Pending& record = recordAt(*seconds);
      Location location = record.location.value_or(Location{});
      location.coordinate = {*latitude, *longitude};
      if (auto dilution = number(fields[8]); dilution && *dilution > 0) {
        // For example, an HDOP of 1.2 gives 6 m, and the vertical accuracy below becomes 9 m.
        location.horizontalAccuracy = *dilution * kMetresPerDilution;
      } else if (location.horizontalAccuracy < 0) {
        location.horizontalAccuracy = kMetresPerDilution;
      }
      if (auto altitude = number(fields[9])) {
        location.altitude = *altitude;
        location.verticalAccuracy = location.horizontalAccuracy * 1.5;
      }
      location.timestamp = base::dateFromTimeIntervalSince1970(record.time);
      record.location = location;
    } else if (type == "HDT") {
      if (fields.size() < 3) {
        track.problems.push_back(trackError(LocationTrackErrorCode::TruncatedLine, lineNumber, "HDT fields missing"));
        continue;
      }
      auto degrees = number(fields[1]);
      if (!degrees || *degrees < 0 || *degrees >= 360) {
        track.problems.push_back(trackError(LocationTrackErrorCode::InvalidValue, lineNumber, "HDT heading out of range"));
        continue;
      }
      // HDT has no time: it belongs to the record being built, or follows
      // the last one at once.
      if (!pending) {
        if (track.events.empty()) continue;  // nothing to place it after
        // Rebuilds an absolute time from the last event's offset, so flush gives the heading that
        // same offset. firstTime is set, because events exist.
        pending = Pending{track.events.back().offset + *firstTime, std::nullopt, std::nullopt};
      }
      Heading heading;
      heading.trueHeading = *degrees;
      // HDT carries only true heading, so the magnetic heading repeats it.
      heading.magneticHeading = *degrees;
      heading.headingAccuracy = 1;
      pending->heading = heading;
    }
  }
  // Emits the last record, which no later time has closed.
  flush();
  return track;
}

}  // namespace platform::device
