#include "map/core/dz_geometry.h"

#include <algorithm>
#include <cmath>

#include "map/core/dz_projection.h"

namespace courier::map {

bool LocationCoordinate2DIsValid(LocationCoordinate2D c) {
  return c.latitude >= -90.0 && c.latitude <= 90.0 && c.longitude >= -180.0 && c.longitude <= 180.0;
}

bool DZMapRectIsNull(const DZMapRect& rect) {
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
  if (DZMapRectIsNull(a)) return DZMapRectIsNull(b) ? DZMapRectMake(0, 0, 0, 0) : b;
  if (DZMapRectIsNull(b)) return a;
  const double x = std::min(a.origin.x, b.origin.x);
  const double y = std::min(a.origin.y, b.origin.y);
  return DZMapRectMake(x, y, std::max(DZMapRectGetMaxX(a), DZMapRectGetMaxX(b)) - x,
                       std::max(DZMapRectGetMaxY(a), DZMapRectGetMaxY(b)) - y);
}

bool DZMapSizeContainsSize(const DZMapSize& a, const DZMapSize& b) {
  return a.width >= b.width && a.height >= b.height;
}

namespace {

// Rects with a negative size count from their far corner, as the platform's
// rectangle tests do.
DZMapRect standardized(const DZMapRect& r) {
  DZMapRect s = r;
  if (s.size.width < 0) {
    s.origin.x += s.size.width;
    s.size.width = -s.size.width;
  }
  if (s.size.height < 0) {
    s.origin.y += s.size.height;
    s.size.height = -s.size.height;
  }
  return s;
}

bool isEmptyRect(const DZMapRect& r) {
  return DZMapRectIsNull(r) || r.size.width == 0 || r.size.height == 0;
}

}  // namespace

bool DZMapRectContainsMapPoint(const DZMapRect& rect, const DZMapPoint& p) {
  if (DZMapRectIsNull(rect)) return false;
  const DZMapRect r = standardized(rect);
  return p.x >= r.origin.x && p.x < DZMapRectGetMaxX(r) && p.y >= r.origin.y && p.y < DZMapRectGetMaxY(r);
}

bool DZMapRectIntersectsMapRect(const DZMapRect& a, const DZMapRect& b) {
  if (isEmptyRect(a) || isEmptyRect(b)) return false;
  const DZMapRect r = standardized(a);
  const DZMapRect s = standardized(b);
  return r.origin.x < DZMapRectGetMaxX(s) && s.origin.x < DZMapRectGetMaxX(r) && r.origin.y < DZMapRectGetMaxY(s) &&
         s.origin.y < DZMapRectGetMaxY(r);
}

bool DZMapRectContainsRect(const DZMapRect& outer, const DZMapRect& inner) {
  if (DZMapRectIsNull(outer) || DZMapRectIsNull(inner)) return false;
  const DZMapRect o = standardized(outer);
  const DZMapRect i = standardized(inner);
  return i.origin.x >= o.origin.x && i.origin.y >= o.origin.y && DZMapRectGetMaxX(i) <= DZMapRectGetMaxX(o) &&
         DZMapRectGetMaxY(i) <= DZMapRectGetMaxY(o);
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
  const LocationCoordinate2D a = DZMapPointToCoordinate(rect.origin);
  const LocationCoordinate2D b = DZMapPointToCoordinate(DZMapPointMake(DZMapRectGetMaxX(rect), DZMapRectGetMaxY(rect)));
  return DZCoordinateRegion{center, DZCoordinateSpan{std::fabs(a.latitude - b.latitude),
                                                     std::fabs(b.longitude - a.longitude)}};
}

DZMapRect DZMapRectForCoordinateRegion(const DZCoordinateRegion& region) {
  const LocationCoordinate2D a{region.center.latitude + region.span.latitudeDelta * 0.5,
                               region.center.longitude - region.span.longitudeDelta * 0.5};
  const LocationCoordinate2D b{region.center.latitude - region.span.latitudeDelta * 0.5,
                               region.center.longitude + region.span.longitudeDelta * 0.5};
  if (!LocationCoordinate2DIsValid(a) || !LocationCoordinate2DIsValid(b)) return DZMapRectMake(0, 0, 0, 0);
  const DZMapPoint pa = DZCoordinateToMapPoint(a);
  const DZMapPoint pb = DZCoordinateToMapPoint(b);
  return DZMapRectMake(pa.x, pa.y, std::fabs(pa.x - pb.x), std::fabs(pa.y - pb.y));
}

}  // namespace courier::map
