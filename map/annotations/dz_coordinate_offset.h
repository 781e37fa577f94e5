#pragma once

// The coordinate offset applied to every location the user-location
// annotation stores: inside a region mask of half-degree cells, a formula
// of per-3-degree-cell coefficients and two sine series shifts the
// coordinate; outside it, coordinates pass unchanged. Pure functions on
// degrees; any thread.

namespace courier::map {

struct DZOffsetCoordinate {
  double longitude;
  double latitude;
};

bool DZCoordinateOffsetRegionContains(double latitude, double longitude);
double DZCoordinateOffsetLongitudeTerm(double longitude);
double DZCoordinateOffsetLatitudeTerm(double longitude, double latitude);
DZOffsetCoordinate DZCoordinateOffsetApplyCell(double longitude, double latitude, const double cell[9]);
DZOffsetCoordinate DZCoordinateOffset(double longitude, double latitude);

}  // namespace courier::map
