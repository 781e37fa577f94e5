#pragma once

// Location values: coordinates, fixes and headings, the accuracy and filter
// constants the location manager takes, and its errors. Plain values; any
// thread.

#include <cstdint>

#include "platform/base/date.h"
#include "platform/device/device.h"

namespace platform::device {

struct Coordinate {
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
};

// Latitude within [-90, 90] and longitude within [-180, 180].
bool isValidCoordinate(const Coordinate& coordinate);

struct Location {
  Coordinate coordinate;
  double altitude = 0;             // metres above sea level
  double horizontalAccuracy = -1;  // metres; negative: the fix is not valid
  double verticalAccuracy = -1;    // metres; negative: no altitude
  double course = -1;              // degrees clockwise from true north; negative: unknown
  double speed = -1;               // metres per second; negative: unknown
  base::Date timestamp;
};

// Great-circle distance in metres (mean Earth radius 6371 km).
double distanceBetween(const Coordinate& a, const Coordinate& b);

// The smallest turn between two headings, degrees (0 to 180).
double turnBetween(double a, double b);

struct Heading {
  double magneticHeading = -1;  // degrees; negative: unknown
  double trueHeading = -1;      // degrees; negative: unknown
  double headingAccuracy = -1;  // degrees; zero or negative: not valid
  base::Date timestamp;
};

// Desired accuracy, metres; the two "best" values are negative.
inline constexpr double kLocationAccuracyBestForNavigation = -2;
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyNearestTenMeters = 10;
inline constexpr double kLocationAccuracyHundredMeters = 100;
inline constexpr double kLocationAccuracyKilometer = 1000;
inline constexpr double kLocationAccuracyThreeKilometers = 3000;
// Distance and heading filters: every update.
inline constexpr double kDistanceFilterNone = -1;
inline constexpr double kHeadingFilterNone = -1;

enum class AuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  AuthorizedAlways = 3,
  AuthorizedWhenInUse = 4,
};

// Headings are measured against the device's orientation.
using HeadingOrientation = DeviceOrientation;

// Errors the location manager reports to its delegate.
inline constexpr const char* LocationErrorDomain = "LocationErrorDomain";
enum class LocationErrorCode {
  LocationUnknown = 0,  // no fix for now; updates go on
  Denied = 1,           // no location service on this machine, or the user refused
  Network = 2,          // the location service failed
  HeadingFailure = 3,   // no heading source
};

// Errors of recorded tracks (NMEA and GPX files).
inline constexpr const char* LocationTrackErrorDomain = "LocationTrackErrorDomain";
enum class LocationTrackErrorCode {
  Unreadable = 1,      // the file cannot be read, or is not NMEA or GPX
  TruncatedLine = 2,   // a sentence or element cut short (missing fields or checksum)
  BadChecksum = 3,     // an NMEA sentence whose checksum does not match
  InvalidValue = 4,    // a coordinate, time or number out of range
  NoFixes = 5,         // nothing playable in the file
};

}  // namespace platform::device
