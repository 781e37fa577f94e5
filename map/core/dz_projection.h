#pragma once

// DZProjection: spherical Web Mercator between coordinates and map points.
// Stateless; the shared instance is made once on first use. Any thread.

#include <utility>

#include "map/core/dz_geometry.h"

namespace courier::map {

class DZProjection {
 public:
  static const DZProjection& projection();

  DZProjection(const DZProjection&) = delete;
  DZProjection& operator=(const DZProjection&) = delete;

  // Each coordinate clamped into [0, 2^28]; NaN becomes 2^28, like an
  // overflowing projection.
  DZMapPoint normalizeMapPoint(DZMapPoint point) const;
  // Longitude wrapped by whole turns into [-180, 180], latitude shifted by
  // whole half turns into [-90, 90] (100 becomes -80). A component that is
  // not finite gives kLocationCoordinate2DInvalid.
  LocationCoordinate2D normalizeCoordinate(LocationCoordinate2D coordinate) const;
  DZMapPoint coordinateToMapPoint(LocationCoordinate2D coordinate) const;
  LocationCoordinate2D mapPointToCoordinate(DZMapPoint point) const;
  // 0 outside [-90, 90] or for NaN.
  double metersPerMapPointAtLatitude(double latitude) const;
  // 1 / metersPerMapPointAtLatitude (infinity outside [-90, 90]).
  double mapPointPerMertersAtLatitude(double latitude) const;
  // Square metres between two corners; a first corner west of the second
  // takes the eastward complement, so the area stays positive.
  double areaForSphericalTrapezium(std::pair<LocationCoordinate2D, LocationCoordinate2D> corners) const;

 private:
  DZProjection() = default;
};

}  // namespace courier::map
