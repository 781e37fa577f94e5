/*
 * Implements the geometry value functions. Rect arithmetic works directly on the fields.
 * Containment and overlap tests go to the platform rectangle functions through a field-for-field
 * copy. Every coordinate conversion goes through the one shared projection. Region conversions map
 * a rect's centre and two opposite corners, or a region's north-west and south-east corners,
 * through that projection.
 */
#include "map/core/dz_geometry.h"

#include <algorithm>
#include <cmath>

#include "map/core/dz_projection.h"
#include "platform/graphics/geometry.h"

namespace courier::map {

bool LocationCoordinate2DIsValid(LocationCoordinate2D c) {
  return c.latitude >= -90.0 && c.latitude <= 90.0 && c.longitude >= -180.0 && c.longitude <= 180.0;
}

bool DZMapRectIsNull(const DZMapRect& rect) {
  // A rect with only one zero side, such as (0, 0, 5, 0), is not null.
  return std::isinf(rect.origin.x) || std::isinf(rect.origin.y) ||
         (rect.size.width == 0 && rect.size.height == 0);
}

bool DZMapRectEqualToRect(const DZMapRect& a, const DZMapRect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

DZMapRect DZMapRectInsetBy(const DZMapRect& r, double dx, double dy) {
  return DZMapRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

DZMapRect DZMapRectOffset(const DZMapRect& r, double dx, double dy) {
  return DZMapRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

DZMapRect DZMapRectUnionWithRect(const DZMapRect& a, const DZMapRect& b) {
  // The null check comes before any min or max, so an infinite origin never reaches the
  // arithmetic.
  if (DZMapRectIsNull(a)) return DZMapRectIsNull(b) ? DZMapRectMake(0, 0, 0, 0) : b;
  if (DZMapRectIsNull(b)) return a;
  const double x = std::min(a.origin.x, b.origin.x);
  const double y = std::min(a.origin.y, b.origin.y);
  // Union of (0, 0, 10, 10) and (5, 5, 10, 10): x = y = 0, max edges 15, giving (0, 0, 15, 15).
  return DZMapRectMake(x, y, std::max(DZMapRectGetMaxX(a), DZMapRectGetMaxX(b)) - x,
                       std::max(DZMapRectGetMaxY(a), DZMapRectGetMaxY(b)) - y);
}

bool DZMapSizeContainsSize(const DZMapSize& a, const DZMapSize& b) {
  return a.width >= b.width && a.height >= b.height;
}

namespace {

// A map rect has a platform rectangle's layout, and the platform's rectangle
// tests are the ones that apply to it.
platform::graphics::Rect asRect(const DZMapRect& r) {
  return {{r.origin.x, r.origin.y}, {r.size.width, r.size.height}};
}

}  // namespace

bool DZMapRectContainsMapPoint(const DZMapRect& rect, const DZMapPoint& p) {
  return platform::graphics::contains(asRect(rect), platform::graphics::Point{p.x, p.y});
}

bool DZMapRectIntersectsMapRect(const DZMapRect& a, const DZMapRect& b) {
  return platform::graphics::intersects(asRect(a), asRect(b));
}

bool DZMapRectContainsRect(const DZMapRect& outer, const DZMapRect& inner) {
  return platform::graphics::contains(asRect(outer), asRect(inner));
}

DZMapPoint DZCoordinateToMapPoint(LocationCoordinate2D coordinate) {
  return DZProjection::projection().coordinateToMapPoint(coordinate);
}

LocationCoordinate2D DZMapPointToCoordinate(DZMapPoint point) {
  return DZProjection::projection().mapPointToCoordinate(point);
}

double DZMetersPerMapPointAtLatitude(double latitude) {
  return DZProjection::projection().metersPerMapPointAtLatitude(latitude);
}

double DZMapPointsPerMeterAtLatitude(double latitude) {
  return DZProjection::projection().mapPointPerMertersAtLatitude(latitude);
}

DZCoordinateRegion DZCoordinateRegionForMapRect(const DZMapRect& rect) {
  const LocationCoordinate2D center = DZMapPointToCoordinate(
      DZMapPointMake(rect.origin.x + rect.size.width * 0.5, rect.origin.y + rect.size.height * 0.5));
  // The origin and the far corner lie on opposite north and south edges, because y grows south.
  // fabs keeps the latitude span positive.
  const LocationCoordinate2D a = DZMapPointToCoordinate(rect.origin);
  const LocationCoordinate2D b = DZMapPointToCoordinate(DZMapPointMake(DZMapRectGetMaxX(rect), DZMapRectGetMaxY(rect)));
  return DZCoordinateRegion{center, DZCoordinateSpan{std::fabs(a.latitude - b.latitude),
                                                     std::fabs(b.longitude - a.longitude)}};
}

DZMapRect DZMapRectForCoordinateRegion(const DZCoordinateRegion& region) {
  // a is the north-west corner (higher latitude, lower longitude) and b is the south-east corner.
  // Since y grows south, pa becomes the rect's origin.
  const LocationCoordinate2D a{region.center.latitude + region.span.latitudeDelta * 0.5,
                               region.center.longitude - region.span.longitudeDelta * 0.5};
  const LocationCoordinate2D b{region.center.latitude - region.span.latitudeDelta * 0.5,
                               region.center.longitude + region.span.longitudeDelta * 0.5};
  // Longitudes are not wrapped. A centre at latitude 80 with a span of 30 puts a at 95, which is
  // invalid and gives the zero rect.
  if (!LocationCoordinate2DIsValid(a) || !LocationCoordinate2DIsValid(b)) return DZMapRectMake(0, 0, 0, 0);
  const DZMapPoint pa = DZCoordinateToMapPoint(a);
  const DZMapPoint pb = DZCoordinateToMapPoint(b);
  return DZMapRectMake(pa.x, pa.y, std::fabs(pa.x - pb.x), std::fabs(pa.y - pb.y));
}

}  // namespace courier::map
