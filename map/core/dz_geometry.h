#pragma once

// Value types of the map world and the pure functions over them. The world is
// a square of 2^28 map points with its origin at the north-west corner, x
// growing east and y growing south. Everything here is a plain value passed by
// copy; every function may be called from any thread.

#include "map/core/dz_geometry_constants.h"

namespace courier::map {

// Latitude then longitude, in degrees.
struct LocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
};

// What normalising a coordinate that is not a number or infinite gives: a
// coordinate LocationCoordinate2DIsValid refuses.
inline constexpr LocationCoordinate2D kLocationCoordinate2DInvalid{-180.0, -180.0};

constexpr LocationCoordinate2D LocationCoordinate2DMake(double latitude, double longitude) {
  return LocationCoordinate2D{latitude, longitude};
}
// Latitude in [-90, 90] and longitude in [-180, 180] (NaN fails both).
bool LocationCoordinate2DIsValid(LocationCoordinate2D coordinate);

struct DZMapPoint {
  double x = 0;
  double y = 0;
};

struct DZMapSize {
  double width = 0;
  double height = 0;
};

// Laid out as x, y, width, height, like a platform rectangle.
struct DZMapRect {
  DZMapPoint origin;
  DZMapSize size;
};

struct DZCoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
};

struct DZCoordinateRegion {
  LocationCoordinate2D center;
  DZCoordinateSpan span;
};

inline constexpr DZMapRect DZMapRectWorld{{0, 0}, {kDZWorldSize, kDZWorldSize}};

constexpr DZMapPoint DZMapPointMake(double x, double y) { return DZMapPoint{x, y}; }
constexpr DZMapSize DZMapSizeMake(double width, double height) { return DZMapSize{width, height}; }
constexpr DZMapRect DZMapRectMake(double x, double y, double width, double height) {
  return DZMapRect{{x, y}, {width, height}};
}
constexpr DZCoordinateSpan DZCoordinateSpanMake(double latitudeDelta, double longitudeDelta) {
  return DZCoordinateSpan{latitudeDelta, longitudeDelta};
}
constexpr DZCoordinateRegion DZCoordinateRegionMake(LocationCoordinate2D center, DZCoordinateSpan span) {
  return DZCoordinateRegion{center, span};
}

inline double DZMapRectGetMinX(const DZMapRect& r) { return r.origin.x; }
inline double DZMapRectGetMinY(const DZMapRect& r) { return r.origin.y; }
inline double DZMapRectGetMidX(const DZMapRect& r) { return r.origin.x + r.size.width * 0.5; }
inline double DZMapRectGetMidY(const DZMapRect& r) { return r.origin.y + r.size.height * 0.5; }
inline double DZMapRectGetMaxX(const DZMapRect& r) { return r.origin.x + r.size.width; }
inline double DZMapRectGetMaxY(const DZMapRect& r) { return r.origin.y + r.size.height; }

// Null: an infinite origin coordinate, or width and height both 0. Only the
// union gives a null rect meaning.
bool DZMapRectIsNull(const DZMapRect& rect);
bool DZMapRectEqualToRect(const DZMapRect& a, const DZMapRect& b);

// (x + dx, y + dy, width - 2dx, height - 2dy).
DZMapRect DZMapRectInsetBy(const DZMapRect& rect, double dx, double dy);
DZMapRect DZMapRectOffset(const DZMapRect& rect, double dx, double dy);
// The smallest rect holding both; a null side gives the other, two null
// sides the zero rect.
DZMapRect DZMapRectUnionWithRect(const DZMapRect& a, const DZMapRect& b);
bool DZMapSizeContainsSize(const DZMapSize& a, const DZMapSize& b);
// The platform rectangle tests: half-open containment, overlap of area.
bool DZMapRectContainsMapPoint(const DZMapRect& rect, const DZMapPoint& point);
bool DZMapRectIntersectsMapRect(const DZMapRect& a, const DZMapRect& b);
bool DZMapRectContainsRect(const DZMapRect& outer, const DZMapRect& inner);

// Conversions through the shared projection.
DZMapPoint DZCoordinateToMapPoint(LocationCoordinate2D coordinate);
LocationCoordinate2D DZMapPointToCoordinate(DZMapPoint point);
double DZMetersPerMapPointAtLatitude(double latitude);
double DZMapPointsPerMeterAtLatitude(double latitude);
DZCoordinateRegion DZCoordinateRegionForMapRect(const DZMapRect& rect);
// The zero rect when a corner of the region is not a valid coordinate.
DZMapRect DZMapRectForCoordinateRegion(const DZCoordinateRegion& region);

}  // namespace courier::map
