/*
 * Converts between latitude/longitude and map points with the spherical Mercator formulas, and
 * adds scale and area helpers. Coordinates are wrapped by whole turns before they are projected,
 * and map points are clamped into [0, kDZWorldSize]. As a result every conversion accepts any
 * finite input. A single shared instance holds no state.
 */
#include "map/core/dz_projection.h"

#include <cmath>

namespace courier::map {

namespace {

// Below 0 becomes 0; anything not below the world size (infinity, NaN)
// becomes the world size.
double clampToWorld(double value) {
  if (value < 0) return 0;
  if (!(value < kDZWorldSize)) return kDZWorldSize;
  return value;
}

// Brings `value` into [-limit, limit] by whole multiples of 2 * limit, the
// same result as subtracting one turn at a time, in one step (a huge value
// would otherwise take forever).
double wrapByTurns(double value, double limit) {
  const double turn = 2 * limit;
  if (value > limit) {
    // Example: 370 with limit 180 gives ceil(10 / 360) = 1 turn, so 10. Exactly 180 is left alone,
    // since only values above the limit move.
    value -= std::ceil((value - limit) / turn) * turn;
  } else if (value < -limit) {
    value += std::ceil((-limit - value) / turn) * turn;
  }
  return value;
}

}  // namespace

const DZProjection& DZProjection::projection() {
  static const DZProjection shared;
  return shared;
}

DZMapPoint DZProjection::normalizeMapPoint(DZMapPoint point) const {
  return DZMapPoint{clampToWorld(point.x), clampToWorld(point.y)};
}

LocationCoordinate2D DZProjection::normalizeCoordinate(LocationCoordinate2D coordinate) const {
  if (!std::isfinite(coordinate.latitude) || !std::isfinite(coordinate.longitude)) {
    return kLocationCoordinate2DInvalid;
  }
  return LocationCoordinate2D{wrapByTurns(coordinate.latitude, 90.0), wrapByTurns(coordinate.longitude, 180.0)};
}

DZMapPoint DZProjection::coordinateToMapPoint(LocationCoordinate2D coordinate) const {
  // Checked here because normalizeCoordinate would return kLocationCoordinate2DInvalid, which
  // would then be projected. Non-finite input maps to the far corner instead.
  if (!std::isfinite(coordinate.latitude) || !std::isfinite(coordinate.longitude)) {
    return DZMapPoint{kDZWorldSize, kDZWorldSize};
  }
  const LocationCoordinate2D c = normalizeCoordinate(coordinate);
  const double projectedX = c.longitude * kDZEarthRadius * kDZRadiansPerDegree;
  const double s = std::sin(c.latitude * kDZRadiansPerDegree);
  // ln((1+s)/(1-s))/2 is the Mercator y, and negating it makes y grow southward. Where s reaches 1
  // the log is infinite, so y becomes -inf and clamps to 0; where s reaches -1, y clamps to
  // kDZWorldSize.
  const double projectedY = std::log((1 + s) / (1 - s)) * kDZEarthRadius * -0.5;
  return DZMapPoint{clampToWorld((projectedX + kDZHalfCircumference) / kDZMetersPerMapPointAtEquator),
                    clampToWorld((projectedY + kDZHalfCircumference) / kDZMetersPerMapPointAtEquator)};
}

LocationCoordinate2D DZProjection::mapPointToCoordinate(DZMapPoint point) const {
  const DZMapPoint p = normalizeMapPoint(point);
  const double mx = p.x * kDZMetersPerMapPointAtEquator - kDZHalfCircumference;
  const double my = kDZHalfCircumference - p.y * kDZMetersPerMapPointAtEquator;
  const double longitude = mx / kDZEarthRadius * kDZDegreesPerRadian;
  const double e = std::exp(2 * my / kDZEarthRadius);
  const double latitude = std::asin((e - 1) / (e + 1)) * kDZDegreesPerRadian;
  return LocationCoordinate2D{latitude, longitude};
}

double DZProjection::metersPerMapPointAtLatitude(double latitude) const {
  if (!(latitude >= -90.0 && latitude <= 90.0)) return 0;
  return std::cos(latitude * kDZPi / 180.0) * kDZMetersPerMapPointAtEquator;
}

double DZProjection::mapPointPerMertersAtLatitude(double latitude) const {
  return 1.0 / metersPerMapPointAtLatitude(latitude);
}

double DZProjection::areaForSphericalTrapezium(
    std::pair<LocationCoordinate2D, LocationCoordinate2D> corners) const {
  const auto& [first, second] = corners;
  double f = (first.longitude - second.longitude) / 360.0;
  // f is the eastward fraction of a turn from the second corner to the first. First 20 and second
  // 10 give 10/360; first 10 and second 20 give -10/360 + 1 = 350/360.
  if (f < 0) f += 1;
  const double s1 = std::sin(first.latitude * kDZPi / 180.0);
  const double s2 = std::sin(second.latitude * kDZPi / 180.0);
  // Uses that fraction of the band between the two latitudes, scaled by kDZSphereAreaFactor. The
  // fabs makes the order of the corners in latitude irrelevant.
  return f * kDZSphereAreaFactor * std::fabs(s1 - s2);
}

}  // namespace courier::map
