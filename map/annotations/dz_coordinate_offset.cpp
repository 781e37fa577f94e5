/*
 * Offsets a longitude and latitude in degrees. A row-major mask of half-degree cells decides
 * whether the point is affected at all; if it is, a 3-degree cell index picks nine coefficients
 * from a table. Those coefficients, together with two sine series, give the shift that is added to
 * each axis. Points outside the mask, points whose cell index is out of range and non-finite input
 * all come back unchanged.
 */
#include "map/annotations/dz_coordinate_offset.h"

#include <cmath>

#include "map/annotations/dz_coordinate_offset_data.h"

namespace courier::map {

namespace {
constexpr double kRadiansPerDegree = 0.0174532925199433;
double sinDegrees(double degrees) { return std::sin(degrees * kRadiansPerDegree); }
}  // namespace

bool DZCoordinateOffsetRegionContains(double latitude, double longitude) {
  // NaN or an infinite value is never inside the region.
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  // Two rows and two columns per degree. Example: latitude 4.0 gives row trunc(2 × 0.5) = 1.
  const double row = std::trunc(2 * (latitude - 3.5));
  if (row < 0) return false;
  const double column = std::trunc(2 * (longitude - 73.0));
  if (row > detail::kDZCoordinateOffsetMaskRows - 1 || column < 0 ||
      column > detail::kDZCoordinateOffsetMaskColumns - 1) {
    return false;
  }
  // The mask is read row-major, and a '1' marks a cell that is inside the region.
  return detail::kDZCoordinateOffsetMask[int(column) + detail::kDZCoordinateOffsetMaskColumns * int(row)] == '1';
}

double DZCoordinateOffsetLongitudeTerm(double x) {
  const double u = x - 105;
  return (150 * sinDegrees(15 * u) + 40 * sinDegrees(60 * u) + 20 * sinDegrees(180 * u) + 20 * sinDegrees(360 * u) +
          20 * sinDegrees(1080 * u)) *
         0.6666666666666666;
}

double DZCoordinateOffsetLatitudeTerm(double x, double y) {
  const double v = y - 35, u = x - 105;
  return (160 * sinDegrees(15 * v) + 40 * sinDegrees(60 * v) + 20 * sinDegrees(180 * v) + 20 * sinDegrees(360 * u) +
          20 * sinDegrees(1080 * u)) *
         0.6666666666666666;
}

DZOffsetCoordinate DZCoordinateOffsetApplyCell(double x, double y, const double c[9]) {
  // Each axis is the input plus a scale times a sum. For longitude the scale is built from c[3]
  // and c[4] and the sum from c[0..2] plus the longitude series; latitude uses c[5..8] and its own
  // series in the same way.
  const double longitude =
      (y * c[3] / 1e9 + c[4] / 1e6) * (x * c[0] + y * c[1] + c[2] + DZCoordinateOffsetLongitudeTerm(x)) + x;
  const double latitude =
      (y * c[8] / 1e9 + 9.0539664e-6) * (x * c[5] + y * c[6] + c[7] + DZCoordinateOffsetLatitudeTerm(x, y)) + y;
  return DZOffsetCoordinate{longitude, latitude};
}

DZOffsetCoordinate DZCoordinateOffset(double longitude, double latitude) {
  if (!DZCoordinateOffsetRegionContains(latitude, longitude)) return DZOffsetCoordinate{longitude, latitude};
  // Example: longitude 80 and latitude 10 give 19 × trunc(9 / 3) + trunc(10 / 3) = 57 + 3 = 60.
  const int k = 19 * int(std::trunc((longitude + (-71.0)) / 3)) + int(std::trunc(latitude / 3));
  // An index outside the table returns the input unchanged, even when the mask matched.
  if (k < 0 || k >= detail::kDZCoordinateOffsetCellCount) return DZOffsetCoordinate{longitude, latitude};
  return DZCoordinateOffsetApplyCell(longitude, latitude, detail::kDZCoordinateOffsetCells[k]);
}

}  // namespace courier::map
