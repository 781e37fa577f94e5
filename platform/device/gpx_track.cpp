// GPX 1.0 / 1.1: <trkpt> and <rtept> elements with "lat" and "lon"
// attributes and optional <ele>, <time>, <course> and <speed> children, read
// with libxml2's streaming reader (no network, no DTD, no entity
// expansion).

#include <libxml/xmlreader.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/device/location_track.h"

namespace platform::device {
namespace {

constexpr int kMaxDepth = 64;

base::Error gpxError(LocationTrackErrorCode code, int line, const std::string& what) {
  return base::Error(LocationTrackErrorDomain, static_cast<std::int64_t>(code),
                     "line " + std::to_string(line) + ": " + what);
}

std::optional<double> decimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r')) ++end;
  if (!end || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// ISO 8601 as GPX writes it: "2024-05-01T08:00:00Z", with optional
// fractional seconds and a "+hh:mm" offset.
std::optional<double> isoTime(const std::string& text) {
  std::tm parts{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  double seconds = static_cast<double>(::timegm(&parts));
  const char* rest = text.c_str() + consumed;
  if (*rest == '.') {
    char* end = nullptr;
    seconds += std::strtod(rest, &end);
    rest = end;
  }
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

std::string attribute(xmlTextReaderPtr reader, const char* name) {
  xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

std::string localName(xmlTextReaderPtr reader) {
  const xmlChar* name = xmlTextReaderConstLocalName(reader);
  return name ? reinterpret_cast<const char*>(name) : "";
}

struct Point {
  int line = 0;
  Location location;
  std::optional<double> time;
  bool valid = true;
};

}  // namespace

Track parseGpxTrack(std::string_view text) {
  Track track;
  xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!reader) {
    track.problems.push_back(gpxError(LocationTrackErrorCode::Unreadable, 0, "not XML"));
    return track;
  }
  Point point;
  bool inPoint = false;
  std::string child;  // the child element of the point being read
  std::string childText;
  bool haveFirst = false;
  double firstTime = 0;
  double lastTime = 0;
  int result = 0;
  while ((result = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    if (xmlTextReaderDepth(reader) > kMaxDepth) {
      track.problems.push_back(gpxError(LocationTrackErrorCode::Unreadable, xmlTextReaderGetParserLineNumber(reader),
                                          "nested too deeply"));
      break;
    }
    if (type == XML_READER_TYPE_ENTITY_REFERENCE) continue;  // never expanded
    const std::string name = localName(reader);
    if (type == XML_READER_TYPE_ELEMENT) {
      if (name == "trkpt" || name == "rtept") {
        point = Point{xmlTextReaderGetParserLineNumber(reader), Location{}, std::nullopt, true};
        inPoint = true;
        auto latitude = decimal(attribute(reader, "lat"));
        auto longitude = decimal(attribute(reader, "lon"));
        if (!latitude || !longitude || !isValidCoordinate({*latitude, *longitude})) {
          track.problems.push_back(gpxError(LocationTrackErrorCode::InvalidValue, point.line,
                                              "point without a valid lat and lon"));
          point.valid = false;
        } else {
          point.location.coordinate = {*latitude, *longitude};
          point.location.horizontalAccuracy = 10;  // GPX records none
        }
        if (xmlTextReaderIsEmptyElement(reader)) {
          // Same as an end tag: handled below through a fake end.
        } else {
          continue;
        }
      } else if (inPoint) {
        child = name;
        childText.clear();
        continue;
      } else {
        continue;
      }
    }
    if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) && inPoint && !child.empty()) {
      const xmlChar* value = xmlTextReaderConstValue(reader);
      if (value) childText += reinterpret_cast<const char*>(value);
      continue;
    }
    if (type == XML_READER_TYPE_END_ELEMENT && inPoint && name == child) {
      if (child == "ele") {
        if (auto v = decimal(childText)) {
          point.location.altitude = *v;
          point.location.verticalAccuracy = 15;
        }
      } else if (child == "time") {
        point.time = isoTime(childText);
        if (!point.time) {
          track.problems.push_back(gpxError(LocationTrackErrorCode::InvalidValue, point.line, "unreadable time"));
        }
      } else if (child == "course") {
        if (auto v = decimal(childText); v && *v >= 0 && *v < 360) point.location.course = *v;
      } else if (child == "speed") {
        if (auto v = decimal(childText); v && *v >= 0) point.location.speed = *v;
      }
      child.clear();
      continue;
    }
    const bool endsPoint = (type == XML_READER_TYPE_END_ELEMENT && (name == "trkpt" || name == "rtept")) ||
                           (type == XML_READER_TYPE_ELEMENT && inPoint && xmlTextReaderIsEmptyElement(reader));
    if (endsPoint && inPoint) {
      if (point.valid) {
        // Points without a time follow the previous one at once.
        double time = point.time ? *point.time : lastTime;
        if (!haveFirst) {
          haveFirst = true;
          firstTime = lastTime = time;
        }
        if (time < lastTime) time = lastTime;  // never back in time
        lastTime = time;
        point.location.timestamp = base::dateFromTimeIntervalSince1970(time);
        track.events.push_back({time - firstTime, point.location, std::nullopt});
      }
      inPoint = false;
      child.clear();
    }
  }
  if (result < 0) {
    const int line = xmlTextReaderGetParserLineNumber(reader);
    track.problems.push_back(inPoint ? gpxError(LocationTrackErrorCode::TruncatedLine, line, "point cut short")
                                   : gpxError(LocationTrackErrorCode::Unreadable, line, "malformed XML"));
  }
  xmlFreeTextReader(reader);
  return track;
}

}  // namespace platform::device
