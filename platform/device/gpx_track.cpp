// GPX 1.0 / 1.1: <trkpt> and <rtept> elements with "lat" and "lon"
// attributes and optional <ele>, <time>, <course> and <speed> children, read
// with the platform's XML reader (no network, no DTD, entity declarations
// refused).

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/base/strings.h"
#include "platform/base/xml_reader.h"
#include "platform/device/location_track.h"

namespace platform::device {
namespace {

// Passed to the XML reader in parseGpxTrack as its limits on element nesting and on input size.
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;  // as large as a track file may be

base::Error gpxError(LocationTrackErrorCode code, int line, const std::string& what) {
  return base::Error(LocationTrackErrorDomain, static_cast<std::int64_t>(code),
                     "line " + std::to_string(line) + ": " + what);
}

// Surrounding whitespace is trimmed first; text that does not parse and non-finite results both
// give nullopt, so callers simply drop the value.
std::optional<double> decimal(const std::string& text) {
  const auto value = base::parseDouble(base::trim(text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// ISO 8601 as GPX writes it: "2024-05-01T08:00:00Z", with optional
// fractional seconds and a "+hh:mm" offset.
std::optional<double> isoTime(const std::string& text) {
  std::tm parts{};
  int consumed = 0;
  // %n records where the fixed part ends so the fraction and zone are read from there; fewer than
  // six fields read means no time.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  // Only each field's own range is checked here, not the day against its month.
  if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, and timegm reads the fields as UTC.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  double seconds = static_cast<double>(::timegm(&parts));
  const char* rest = text.c_str() + consumed;
  // strtod reads the fraction with its point, so ".25" adds 0.25 s; a bare "." converts nothing,
  // leaves rest on the '.', and is rejected below.
  if (*rest == '.') {
    char* end = nullptr;
    seconds += std::strtod(rest, &end);
    rest = end;
  }
  // Local time is UTC plus the offset, so the offset is taken back off: "+02:30" subtracts 9000 s
  // and "-05:00" adds 18000 s.
  if (*rest == '+' || *rest == '-') {
    int hours = 0, minutes = 0;
    if (std::sscanf(rest + 1, "%2d:%2d", &hours, &minutes) != 2) return std::nullopt;
    const double offset = hours * 3600.0 + minutes * 60.0;
    seconds += *rest == '+' ? -offset : offset;
  } else if (*rest != 'Z' && *rest != '\0') {
    return std::nullopt;
  }
  return seconds;
}

// One point while it is being read: line is where its start tag was, and valid false makes
// endPoint drop it even though its children are still read.
struct Point {
  int line = 0;
  Location location;
  std::optional<double> time;
  bool valid = true;
};

bool isPointElement(std::string_view name) { return name == "trkpt" || name == "rtept"; }

std::string attribute(const std::vector<base::XMLAttribute>& attributes, std::string_view name) {
  for (const auto& each : attributes) {
    if (each.name == name) return each.value;
  }
  return {};
}

// Collects points from the reader's callbacks: a point's start tag resets the state, each child's
// text is gathered until its end tag and applied by endChild, and the point's end tag adds one
// event; inPoint is public so parseGpxTrack can tell whether a failure came inside a point.
class GpxReader final : public base::XMLReaderDelegate {
 public:
  Track track;
  bool inPoint = false;

  void didStartElement(base::XMLReader& reader, std::string_view name, std::string_view,
                       const std::vector<base::XMLAttribute>& attributes) override {
    if (isPointElement(name)) {
      point_ = Point{reader.lineNumber(), Location{}, std::nullopt, true};
      inPoint = true;
      child_.clear();
      auto latitude = decimal(attribute(attributes, "lat"));
      auto longitude = decimal(attribute(attributes, "lon"));
      // A missing or unreadable lat or lon, or a coordinate isValidCoordinate refuses, gives one
      // problem for the point and marks it invalid.
      if (!latitude || !longitude || !isValidCoordinate({*latitude, *longitude})) {
        track.problems.push_back(
            gpxError(LocationTrackErrorCode::InvalidValue, point_.line, "point without a valid lat and lon"));
        point_.valid = false;
      } else {
        point_.location.coordinate = {*latitude, *longitude};
        point_.location.horizontalAccuracy = 10;  // GPX records none
      }
    } else if (inPoint) {
      // Any element inside a point becomes the child being read, replacing the one before, and its
      // text starts afresh.
      child_ = name;
      childText_.clear();
    }
  }

  void foundCharacters(base::XMLReader&, std::string_view text) override {
    if (inPoint && !child_.empty()) childText_ += text;
  }

  void didEndElement(base::XMLReader&, std::string_view name, std::string_view) override {
    if (!inPoint) return;
    if (!child_.empty() && name == child_) {
      endChild();
    } else if (isPointElement(name)) {
      endPoint();
    }
  }

 private:
  // Only ele, time, course and speed are used and any other child is dropped; an unreadable ele,
  // course or speed is dropped quietly, while an unreadable time is reported.
  void endChild() {
    if (child_ == "ele") {
      if (auto v = decimal(childText_)) {
        point_.location.altitude = *v;
        point_.location.verticalAccuracy = 15;
      }
    } else if (child_ == "time") {
      point_.time = isoTime(childText_);
      if (!point_.time) {
        track.problems.push_back(gpxError(LocationTrackErrorCode::InvalidValue, point_.line, "unreadable time"));
      }
    } else if (child_ == "course") {
      // A course is kept only in [0, 360) and a speed only when non-negative.
      if (auto v = decimal(childText_); v && *v >= 0 && *v < 360) point_.location.course = *v;
    } else if (child_ == "speed") {
      if (auto v = decimal(childText_); v && *v >= 0) point_.location.speed = *v;
    }
    child_.clear();
  }

  void endPoint() {
    if (point_.valid) {
      // Points without a time follow the previous one at once.
      double time = point_.time ? *point_.time : lastTime_;
      // The first kept point sets the zero of the track's event times.
      if (!haveFirst_) {
        haveFirst_ = true;
        firstTime_ = lastTime_ = time;
      }
      // Example: times 100, 130, none and 120 give events at 0, 30, 30 and 30 s; a first point
      // without a time starts at 0.
      if (time < lastTime_) time = lastTime_;  // never back in time
      lastTime_ = time;
      point_.location.timestamp = base::dateFromTimeIntervalSince1970(time);
      track.events.push_back({time - firstTime_, point_.location, std::nullopt});
    }
    inPoint = false;
    child_.clear();
  }

  Point point_;
  std::string child_;  // the child element of the point being read
  std::string childText_;
  bool haveFirst_ = false;
  double firstTime_ = 0;
  double lastTime_ = 0;
};

}  // namespace

// Events read before a parse failure are kept, and the failure is added to problems beside them.
Track parseGpxTrack(std::string_view text) {
  GpxReader gpx;
  base::XMLReaderOptions options;
  options.maxDepth = kMaxDepth;
  options.maxBytes = kMaxBytes;
  options.processNamespaces = true;  // GPX files put their elements in a namespace
  base::XMLReader reader(gpx, options);
  if (!reader.parse(text)) {
    const base::Error& error = reader.error();
    const int line = error.userInfo().get(base::kXMLLineNumberKey).intValue();
    // A malformed document that ends while a point is open counts as a point cut short rather than
    // an unreadable file.
    const bool cut = gpx.inPoint && error.code() == static_cast<std::int64_t>(base::XMLReaderError::Malformed);
    gpx.track.problems.push_back(cut ? gpxError(LocationTrackErrorCode::TruncatedLine, line, "point cut short")
                                     : gpxError(LocationTrackErrorCode::Unreadable, line, error.localizedDescription()));
  }
  return std::move(gpx.track);
}

}  // namespace platform::device
