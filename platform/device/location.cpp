/*
 * Checks coordinates and measures between them: the haversine great-circle distance, and the
 * smaller angle between two headings.
 */
#include "platform/device/location.h"

#include <cmath>

namespace platform::device {

bool isValidCoordinate(const Coordinate& c) {
  return std::isfinite(c.latitude) && std::isfinite(c.longitude) && c.latitude >= -90 && c.latitude <= 90 &&
         c.longitude >= -180 && c.longitude <= 180;
}

double distanceBetween(const Coordinate& a, const Coordinate& b) {
  constexpr double kEarthRadius = 6371000.0;
  constexpr double kRadians = M_PI / 180.0;
  const double dLat = (b.latitude - a.latitude) * kRadians;
  const double dLon = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  // Rounding can push sqrt(h) just above 1 for near-antipodal points, where asin would return NaN;
  // the clamp keeps it at 1.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double turnBetween(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  // For headings 350 and 10: d is 340, so the turn is 20.
  return d > 180 ? 360 - d : d;
}

}  // namespace platform::device
