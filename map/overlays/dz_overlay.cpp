/*
 * Builds the geometry of the overlay models. Multi-point shapes copy their points and cache a
 * bounding rect; polylines pad rects that are flat on one side. Geodesic polylines resample each
 * segment into a curved arc and store the samples as ordinary points. Polygons widen intersection
 * tests by the rects of their interiors. Circles and ground overlays derive a map-point rect from
 * a centre and a size, and recompute it under a mutex whenever a setter changes one of those
 * inputs.
 */
#include "map/overlays/dz_overlay.h"

#include <algorithm>
#include <cmath>

namespace courier::map {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kWorldPixelsAtLevel20 = 1048576;  // 2^20
}  // namespace

DZMapRect DZMultiPoint::calculateMapRectForMapPoints(const DZMapPoint* points, std::size_t count) {
  if (!points || count == 0) return DZMapRectMake(0, 0, 0, 0);
  // A single point gives a zero-size rect at that point.
  double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (std::size_t i = 1; i < count; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  return DZMapRectMake(minX, minY, maxX - minX, maxY - minY);
}

bool DZMultiPoint::initWithPoints(const DZMapPoint* points, std::size_t count) {
  if (!points || count == 0) return false;
  points_.assign(points, points + count);
  internalBoundingMapRect_ = calculateMapRectForMapPoints(points_.data(), points_.size());
  return true;
}

bool DZMultiPoint::initWithCoordinates(const LocationCoordinate2D* coordinates, std::size_t count) {
  if (!coordinates || count == 0) return false;
  std::vector<DZMapPoint> points(count);
  for (std::size_t i = 0; i < count; ++i) points[i] = DZCoordinateToMapPoint(coordinates[i]);
  return initWithPoints(points.data(), count);
}

void DZMultiPoint::getCoordinates(LocationCoordinate2D* out, std::size_t location, std::size_t length) const {
  // Written so that location + length cannot wrap around.
  if (!out || length == 0 || location > points_.size() || length > points_.size() - location) return;
  // Example with 5 points: location 3 and length 2 read points 3 and 4, while length 3 is refused
  // and leaves `out` untouched.
  for (std::size_t i = 0; i < length; ++i) out[i] = DZMapPointToCoordinate(points_[location + i]);
}

std::shared_ptr<DZPolyline> DZPolyline::polylineWithPoints(const DZMapPoint* points, std::size_t count) {
  auto line = std::make_shared<DZPolyline>();
  return line->initWithPoints(points, count) ? line : nullptr;
}

std::shared_ptr<DZPolyline> DZPolyline::polylineWithCoordinates(const LocationCoordinate2D* coordinates,
                                                                std::size_t count) {
  auto line = std::make_shared<DZPolyline>();
  return line->initWithCoordinates(coordinates, count) ? line : nullptr;
}

DZMapRect DZPolyline::boundingMapRect() const {
  DZMapRect r = internalBoundingMapRect();
  // Width is patched before height. A zero-height line of width 100 gets height 50, and a
  // zero-width line of height 100 gets width 50, while a single point stays 0 by 0. The origin
  // does not move, so the padding only extends toward larger x or y.
  if (std::fabs(r.size.width) < 1e-6) r.size.width = r.size.height * 0.5;
  if (std::fabs(r.size.height) < 1e-6) r.size.height = r.size.width * 0.5;
  return r;
}

LocationCoordinate2D DZPolyline::coordinate() const {
  const DZMapRect r = boundingMapRect();
  // Takes the centre of the padded rect, so a vertical line of height 100 reports a point 25 map
  // points to the right of the line.
  return DZMapPointToCoordinate({r.origin.x + r.size.width * 0.5, r.origin.y + r.size.height * 0.5});
}

double DZGeodesicPolyline::longitudeSpan(LocationCoordinate2D a, LocationCoordinate2D b) {
  return std::fabs(a.longitude - b.longitude) * kPi / 180;
}

namespace {

// Samples a rational quadratic Bézier from a to b, with weight w = cos(angle/2) on a control point
// p1. p1 is set off from the chord midpoint m by h = (d/2)·tan(angle/2), perpendicular to the
// chord. Its y moves by h/√(k²+1), and its x is solved so that p1 − m is at right angles to b − a.
void appendArc(std::vector<DZMapPoint>& out, DZMapPoint a, DZMapPoint b, double angle, double sign) {
  const DZMapPoint m{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
  const double w = std::cos(angle * 0.5);
  DZMapPoint p1 = m;
  // For a vertical chord the slope k is undefined, so p1 stays at m and the curve is the straight
  // segment.
  if (std::fabs(b.x - a.x) > 1e-6) {
    const double d = std::hypot(a.x - b.x, a.y - b.y);
    const double h = d * 0.5 * std::tan(angle * 0.5);
    const double k = (b.y - a.y) / (b.x - a.x);
    p1.y = m.y + sign * h / std::sqrt(k * k + 1);
    p1.x = m.x + (b.y - a.y) * (m.y - p1.y) / (b.x - a.x);
  }
  // t steps as a float by 0.01, giving roughly a hundred samples. At t = 0 the denominator is 1,
  // so the first sample is exactly a.
  for (float t = 0; t <= 1.0f; t += 0.01f) {
    const double s = t, u = 1 - s;
    const double denominator = u * u + 2 * s * u * w + s * s;
    out.push_back(DZMapPoint{(u * u * a.x + 2 * s * u * w * p1.x + s * s * b.x) / denominator,
                             (u * u * a.y + 2 * s * u * w * p1.y + s * s * b.y) / denominator});
  }
}

}  // namespace

std::vector<DZMapPoint> DZGeodesicPolyline::geodesicLinesForMapPoints(const DZMapPoint* points, std::size_t count) {
  std::vector<DZMapPoint> out;
  if (!points || count < 2) return out;
  for (std::size_t i = 1; i < count; ++i) {
    const DZMapPoint a = points[i - 1], b = points[i];
    const LocationCoordinate2D ca = DZMapPointToCoordinate(a), cb = DZMapPointToCoordinate(b);
    double span = longitudeSpan(ca, cb);
    // A span across the antimeridian is folded back by half a turn.
    if (span > kPi) span -= kPi;
    // Under 0.01 radians (about 0.57 degrees) the segment stays straight. Each segment emits its
    // start point, so points at joints can appear twice.
    if (span < 0.01) {
      out.push_back(a);
      out.push_back(b);
      continue;
    }
    // Sign -1 moves the control point to smaller y, which the projection maps to higher latitude.
    // Segments whose mean latitude is positive bow northward, and the rest bow southward.
    appendArc(out, a, b, span, (ca.latitude + cb.latitude) * 0.5 > 0 ? -1 : 1);
  }
  return out;
}

std::shared_ptr<DZPolyline> DZGeodesicPolyline::polylineWithPoints(const DZMapPoint* points, std::size_t count) {
  if (!points || count < 2) return nullptr;
  const std::vector<DZMapPoint> arcs = geodesicLinesForMapPoints(points, count);
  if (arcs.size() < 2) return nullptr;
  auto line = std::make_shared<DZGeodesicPolyline>();
  // The new polyline holds the sampled arc points rather than the input points, so points() and
  // pointCount() describe the curve.
  return line->initWithPoints(arcs.data(), arcs.size()) ? line : nullptr;
}

std::shared_ptr<DZPolyline> DZGeodesicPolyline::polylineWithCoordinates(const LocationCoordinate2D* coordinates,
                                                                        std::size_t count) {
  if (!coordinates || count < 2) return nullptr;
  std::vector<DZMapPoint> points(count);
  for (std::size_t i = 0; i < count; ++i) points[i] = DZCoordinateToMapPoint(coordinates[i]);
  return polylineWithPoints(points.data(), count);
}

std::shared_ptr<DZPolygon> DZPolygon::polygonWithPoints(const DZMapPoint* points, std::size_t count,
                                                        std::vector<std::shared_ptr<DZPolygon>> interiorPolygons) {
  auto polygon = std::make_shared<DZPolygon>();
  if (!polygon->initWithPoints(points, count)) return nullptr;
  // Interior polygons are stored as given, null entries included. They do not change this
  // polygon's own boundingMapRect.
  polygon->interiorPolygons_ = std::move(interiorPolygons);
  return polygon;
}

std::shared_ptr<DZPolygon> DZPolygon::polygonWithCoordinates(const LocationCoordinate2D* coordinates, std::size_t count,
                                                             std::vector<std::shared_ptr<DZPolygon>> interiorPolygons) {
  auto polygon = std::make_shared<DZPolygon>();
  if (!polygon->initWithCoordinates(coordinates, count)) return nullptr;
  polygon->interiorPolygons_ = std::move(interiorPolygons);
  return polygon;
}

LocationCoordinate2D DZPolygon::coordinate() const {
  const DZMapRect r = boundingMapRect();
  return DZMapPointToCoordinate({r.origin.x + r.size.width * 0.5, r.origin.y + r.size.height * 0.5});
}

bool DZPolygon::intersectsMapRect(const DZMapRect& rect) const {
  DZMapRect all = boundingMapRect();
  for (const auto& interior : interiorPolygons_) {
    // Null interiors are skipped. An interior that reaches beyond the outer ring widens the test.
    if (interior) all = DZMapRectUnionWithRect(all, interior->boundingMapRect());
  }
  return DZMapRectIntersectsMapRect(rect, all);
}

std::shared_ptr<DZCircle> DZCircle::circleWithCenterCoordinate(LocationCoordinate2D center, double radiusMeters) {
  auto circle = std::make_shared<DZCircle>();
  circle->coordinate_ = center;
  circle->radius_ = radiusMeters;
  circle->calculateBoundingMapRect();
  return circle;
}

std::shared_ptr<DZCircle> DZCircle::circleWithMapRect(const DZMapRect& rect) {
  const LocationCoordinate2D center =
      DZMapPointToCoordinate({rect.origin.x + rect.size.width * 0.5, rect.origin.y + rect.size.height * 0.5});
  // Half the longer side, converted to metres at the centre's latitude: a 200 by 100 rect gives
  // 100 map points' worth of metres.
  const double radius =
      std::max(rect.size.width, rect.size.height) * DZMetersPerMapPointAtLatitude(center.latitude) * 0.5;
  return circleWithCenterCoordinate(center, radius);
}

void DZCircle::calculateBoundingMapRect() {
  // Callers hold mutex_ or still own the unshared object. The result is a square of side 2r round
  // the centre, where r is the radius in map points at the centre's latitude.
  const double r = DZMapPointsPerMeterAtLatitude(coordinate_.latitude) * radius_;
  const DZMapPoint c = DZCoordinateToMapPoint(coordinate_);
  boundingMapRect_ = DZMapRectMake(c.x - r, c.y - r, 2 * r, 2 * r);
}

LocationCoordinate2D DZCircle::coordinate() const {
  std::lock_guard lock(mutex_);
  return coordinate_;
}

void DZCircle::setCoordinate(LocationCoordinate2D coordinate) {
  LocationCoordinate2D old;
  {
    std::lock_guard lock(mutex_);
    old = coordinate_;
    coordinate_ = coordinate;
    calculateBoundingMapRect();
  }
  // The notification is sent after the lock is released. An observer that reads the circle back
  // therefore does not block on the non-recursive mutex this thread held.
  notifyCoordinateChange(old, coordinate);
}

double DZCircle::radius() const {
  std::lock_guard lock(mutex_);
  return radius_;
}

void DZCircle::setRadius(double meters) {
  std::lock_guard lock(mutex_);
  radius_ = meters;
  calculateBoundingMapRect();
}

DZMapRect DZCircle::boundingMapRect() const {
  std::lock_guard lock(mutex_);
  return boundingMapRect_;
}

void DZCircle::setBoundingMapRect(const DZMapRect& rect) {
  std::lock_guard lock(mutex_);
  // This rect stands until the next setCoordinate or setRadius recomputes it.
  boundingMapRect_ = rect;
}

std::shared_ptr<DZGroundOverlay> DZGroundOverlay::groundOverlayWithBounds(const DZCoordinateBounds& bounds,
                                                                          platform::graphics::Image icon) {
  auto overlay = std::make_shared<DZGroundOverlay>();
  overlay->icon_ = std::move(icon);
  overlay->bounds_ = bounds;
  const DZMapPoint ne = DZCoordinateToMapPoint(bounds.northEast);
  const DZMapPoint sw = DZCoordinateToMapPoint(bounds.southWest);
  // The centre is the midpoint in map points, and coordinate_ is projected back from it, so it
  // need not equal the mean of the corner latitudes.
  overlay->centerMapPoint_ = DZMapPoint{(ne.x + sw.x) * 0.5, (ne.y + sw.y) * 0.5};
  overlay->coordinate_ = DZMapPointToCoordinate(overlay->centerMapPoint_);
  overlay->halfWidth_ = std::fabs(ne.x - sw.x) * 0.5;
  overlay->halfHeight_ = std::fabs(ne.y - sw.y) * 0.5;
  const double iconPixels = overlay->icon_.isNull() ? 0 : overlay->icon_.size().width * overlay->icon_.scale();
  // Inverts groundOverlayWithCoordinate: a 256-pixel icon spanning 2^20 map points gives log2(256)
  // = 8. A null icon gives log2(0), which is negative infinity.
  overlay->zoomLevel_ = std::log2(iconPixels * kWorldPixelsAtLevel20 / (2 * overlay->halfWidth_));
  overlay->calculateBoundingMapRect();
  return overlay;
}

std::shared_ptr<DZGroundOverlay> DZGroundOverlay::groundOverlayWithCoordinate(LocationCoordinate2D coordinate,
                                                                              double zoomLevel,
                                                                              platform::graphics::Image icon) {
  auto overlay = std::make_shared<DZGroundOverlay>();
  overlay->coordinate_ = coordinate;
  overlay->centerMapPoint_ = DZCoordinateToMapPoint(coordinate);
  overlay->icon_ = std::move(icon);
  overlay->zoomLevel_ = zoomLevel;
  const double s = std::pow(2.0, zoomLevel);
  const platform::graphics::Size size = overlay->icon_.isNull() ? platform::graphics::Size{} : overlay->icon_.size();
  const double scale = overlay->icon_.isNull() ? 1 : overlay->icon_.scale();
  // Example: zoom 18 with a 64 by 32 icon at scale 2 gives s = 2^18. So halfWidth = 128 × 2^20 /
  // 2^18 × 0.5 = 256, and halfHeight = 128.
  overlay->halfWidth_ = size.width * scale * kWorldPixelsAtLevel20 / s * 0.5;
  overlay->halfHeight_ = size.height * scale * kWorldPixelsAtLevel20 / s * 0.5;
  const DZMapPoint c = overlay->centerMapPoint_;
  // The north-east corner takes the smaller y, since map y grows southward.
  overlay->bounds_.northEast = DZMapPointToCoordinate({c.x + overlay->halfWidth_, c.y - overlay->halfHeight_});
  overlay->bounds_.southWest = DZMapPointToCoordinate({c.x - overlay->halfWidth_, c.y + overlay->halfHeight_});
  overlay->calculateBoundingMapRect();
  return overlay;
}

void DZGroundOverlay::calculateBoundingMapRect() {
  boundingMapRect_ = DZMapRectMake(centerMapPoint_.x - halfWidth_, centerMapPoint_.y - halfHeight_, 2 * halfWidth_,
                                   2 * halfHeight_);
}

DZMapRect DZGroundOverlay::boundingMapRect() const {
  std::lock_guard lock(mutex_);
  return boundingMapRect_;
}
double DZGroundOverlay::halfWidth() const {
  std::lock_guard lock(mutex_);
  return halfWidth_;
}
double DZGroundOverlay::halfHeight() const {
  std::lock_guard lock(mutex_);
  return halfHeight_;
}
DZMapPoint DZGroundOverlay::centerMapPoint() const {
  std::lock_guard lock(mutex_);
  return centerMapPoint_;
}
// The setters keep the bounding rect current.
void DZGroundOverlay::setHalfWidth(double value) {
  // Only boundingMapRect_ follows; bounds_, coordinate_ and zoomLevel_ keep their construction
  // values.
  std::lock_guard lock(mutex_);
  halfWidth_ = value;
  calculateBoundingMapRect();
}
void DZGroundOverlay::setHalfHeight(double value) {
  std::lock_guard lock(mutex_);
  halfHeight_ = value;
  calculateBoundingMapRect();
}
void DZGroundOverlay::setCenterMapPoint(DZMapPoint point) {
  std::lock_guard lock(mutex_);
  centerMapPoint_ = point;
  calculateBoundingMapRect();
}

}  // namespace courier::map
