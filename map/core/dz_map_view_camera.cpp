// DZMapView: zoom, centre, regions, fitting and the conversions between the
// screen and the map.

#include <algorithm>
#include <cmath>

#include "map/core/dz_map_view.h"
#include "map/tiles/dz_data_source_container.h"

namespace courier::map {

namespace g = platform::graphics;

namespace {
constexpr double kWorldPointsPerZoomViewPoint = 1048576.0;  // 2^20: one point of the 256-point zooming view
}  // namespace

// ---- Zoom ----

void DZMapView::setZoomLevel(double level, bool animated) {
  // The pivot is the current centre coordinate in this view's coordinates, so a plain zoom keeps
  // the map centre where it is.
  const g::Point pivot = convertCoordinateToPointToView(centerCoordinate(), this);
  setZoomLevelAtPivot(level, pivot, animated);
}

void DZMapView::setZoomLevelAtPivot(double level, g::Point pivot, bool animated) {
  // The comparison is exact, so a level that differs only by rounding still goes on to zoom; with
  // no scroll view nothing happens.
  if (level == zoomLevel_ || !scrollView_) return;
  // The animated path goes straight to the zoom without the register/complete pair that brackets
  // the non-animated path below.
  if (animated) {
    internalSetZoomLevel(level, pivot, true);
    return;
  }
  registerRegionChangeEventByZoom(true, false);
  internalSetZoomLevel(level, pivot, false);
  completeRegionChangeEventByZoom(true, false);
}

void DZMapView::internalSetZoomLevel(double level, g::Point pivot, bool animated) {
  // The requested level is clamped into [min, max] and turned into a scale factor; from level 3 to
  // 5 the factor is 2^2 = 4.
  zoomByFactor(std::exp2(normalizeZoomLevel(level) - zoomLevel_), pivot, animated);
}

void DZMapView::setMinZoomLevel(double level) {
  const double side = container_ ? container_->tileSideLength() : 0;
  const g::Rect b = bounds();
  // floorLevel is the zoom at which one tile side covers the longer side of the bounds: 1024×768
  // bounds with 256-point tiles give log2(4) = 2. With no container or a zero side the floor is 0.
  const double floorLevel = side == 0 ? 0 : std::log2(std::max(b.size.width, b.size.height) / side);
  const double limit = std::max(0.0, std::max(floorLevel, level));
  minZoomLevel_ = limit;
  // The scroll view's minimum scale mirrors the level as 2^limit, so level 2 allows a scale of 4.
  if (scrollView_) scrollView_->setMinimumZoomScale(std::exp2(limit));
}

void DZMapView::setMaxZoomLevel(double level) {
  // Negative levels become 0, and the scroll view's maximum scale is 2^level.
  maxZoomLevel_ = std::max(level, 0.0);
  if (scrollView_) scrollView_->setMaximumZoomScale(std::exp2(maxZoomLevel_));
}

bool DZMapView::shouldZoomToTargetZoom(double /*target*/, double factor) const {
  // The target is ignored. Zooming is allowed strictly inside the range, or at the maximum only
  // when zooming out, or at the minimum only when zooming in. This rejects the factor of 1 that
  // clamping produces when the view already sits at a limit.
  return (minZoomLevel_ < zoomLevel_ && zoomLevel_ < maxZoomLevel_) || (zoomLevel_ == maxZoomLevel_ && factor < 1) ||
         (zoomLevel_ == minZoomLevel_ && factor > 1);
}

void DZMapView::zoomByFactor(double factor, g::Point pivot, bool animated) {
  // `!(factor > 0)` also rejects NaN, which log2 could not handle.
  if (!scrollView_ || !(factor > 0)) return;
  double target = zoomLevel_ + std::log2(factor);
  if (target == zoomLevel_) return;
  // Overshoots are clamped by rewriting both factor and target. At zoom 17 with max 18, a factor
  // of 4 aims at 19 and becomes factor 2, target 18.
  if (target > maxZoomLevel_) {
    factor = std::exp2(maxZoomLevel_ - zoomLevel_);
    target = maxZoomLevel_;
  } else if (target < minZoomLevel_) {
    factor = 1 / std::exp2(zoomLevel_ - minZoomLevel_);
    target = minZoomLevel_;
  }
  if (!shouldZoomToTargetZoom(target, factor)) return;
  const double s = scrollView_->zoomScale();
  const g::Rect sb = scrollView_->bounds();
  // w and h are the scroll view's bounds as they will look after zooming, so a factor of 2 halves
  // them.
  const double w = sb.size.width / factor;
  const double h = sb.size.height / factor;
  // With a non-identity map transform, the pivot's offset from the centre is run through the
  // inverse transform. The pivot then lies in the untransformed frame that the scroll view zooms
  // in.
  if (!g::isIdentity(mapTransform_)) {
    const g::Point c = convertCoordinateToPointToView(centerCoordinate(), this);
    const g::Point d = g::apply(g::invert(mapTransform_), g::Point{pivot.x - c.x, pivot.y - c.y});
    pivot = {c.x + d.x, c.y + d.y};
  }
  const g::Rect b = bounds();
  // rx and ry are the pivot's fractions across the bounds, and the new rect is placed so the pivot
  // keeps those fractions. Example: width 400, pivot x 100, offset 0, factor 2, s 1 gives w 200,
  // rx 0.25 and origin 100 − 50 = 50. Point 100 then sits a quarter of the way across 50..250.
  // Dividing by s takes the rect out of the current scale.
  const double rx = pivot.x / b.size.width;
  const double ry = pivot.y / b.size.height;
  const g::Point offset = scrollView_->contentOffset();
  internalZoomToRect({{(pivot.x + offset.x - w * rx) / s, (pivot.y + offset.y - h * ry) / s}, {w / s, h / s}}, animated);
}

void DZMapView::internalZoomToRect(const g::Rect& rect, bool animated) {
  // Empty, infinite or non-finite rects are dropped before reaching the scroll view.
  if (!scrollView_ || g::isEmpty(rect) || g::isInfinite(rect) || !std::isfinite(rect.origin.x) ||
      !std::isfinite(rect.origin.y)) {
    return;
  }
  // k rescales map points into the same unscaled units as rect. Only a change of centre of 0.001
  // or more lowers the user tracking mode, so zooming about the centre keeps tracking.
  const double k = zoomScale_ / scrollView_->zoomScale();
  const DZMapRect visible = visibleMapRect();
  const double cx = (visible.origin.x + visible.size.width / 2) * k;
  const double cy = (visible.origin.y + visible.size.height / 2) * k;
  if (!(std::fabs(cx - g::midX(rect)) < 0.001 && std::fabs(cy - g::midY(rect)) < 0.001)) decreaseUserTrackingMode();
  scrollView_->zoomToRect(rect, animated);
}

void DZMapView::zoomInToNextNativeZoomAt(g::Point pivot, bool animated) {
  // Zoom 4.0 gives 5 (factor 2 ≤ 2.25, so kept). Zoom 3.5 first gives 5, but the factor 2^1.5 ≈
  // 2.83 is too large, so 4 is used. The extra 0.1 lands just above the integer level, and
  // internalSetZoomLevel clamps it if that passes the maximum.
  double target = std::min(std::ceil(zoomLevel_) + 1, maxZoomLevel_);
  if (std::exp2(target - zoomLevel_) > 2.25) target = std::min(std::ceil(zoomLevel_), maxZoomLevel_);
  setZoomLevelAtPivot(target + 0.1, pivot, animated);
}

void DZMapView::zoomOutToNextNativeZoomAt(g::Point pivot, bool animated) {
  // Zoom 3.5 gives 3, since the factor 2^-0.5 ≈ 0.71 stays at or below 0.75, then 3.1 after the
  // nudge. Zoom 3.1 gives 3, but 2^-0.1 ≈ 0.93 is too small a step, so 2 is used, then 2.1. At the
  // minimum no 0.1 is added, so the minimum is reached exactly.
  double target = std::max(std::floor(zoomLevel_), minZoomLevel_);
  if (std::exp2(target - zoomLevel_) > 0.75) target = std::max(std::floor(zoomLevel_) - 1, minZoomLevel_);
  if (target > minZoomLevel_) target += 0.1;
  setZoomLevelAtPivot(target, pivot, animated);
}

double DZMapView::nextNativeZoomFactor() const {
  // Zoom 3 gives 2^(4−3) = 2; zoom 3.5 gives 2^0.5 ≈ 1.41; the integer is capped at the maximum.
  return std::exp2(std::min(std::floor(zoomLevel_ + 1), maxZoomLevel_) - zoomLevel_);
}

double DZMapView::previousNativeZoomFactor() const {
  // Zoom 3 gives 2^(2−3) = 0.5; zoom 3.5 gives 2^(2−3.5) ≈ 0.35; the integer is floored at the
  // minimum.
  return std::exp2(std::max(std::floor(zoomLevel_ - 1), minZoomLevel_) - zoomLevel_);
}

void DZMapView::zoomWithLatitudeLongitudeBounds(LocationCoordinate2D sw, LocationCoordinate2D ne, bool animated) {
  // p pairs the north latitude with the west longitude, q the south latitude with the east
  // longitude. The rect runs from p with size q − p.
  const DZMapPoint p = DZCoordinateToMapPoint({ne.latitude, sw.longitude});
  DZMapSize size;
  // Identical corners bound no area, so the view's bounds size is used as the map-rect size around
  // that point.
  if (sw.latitude == ne.latitude && sw.longitude == ne.longitude) {
    size = {bounds().size.width, bounds().size.height};
  } else {
    const DZMapPoint q = DZCoordinateToMapPoint({sw.latitude, ne.longitude});
    size = {q.x - p.x, q.y - p.y};
  }
  setVisibleMapRect({p, size}, animated);
}

// ---- Centre and regions ----

DZMapPoint DZMapView::centerMapPoint() const {
  if (!scrollView_) return {};
  // The visible rect is pulled inside the world first, so the centre never lies off the map.
  const DZMapRect r = normalizeMapRect(visibleMapRect());
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

void DZMapView::setCenterMapPoint(DZMapPoint point, bool animated) {
  // Public recentring lowers the tracking mode; internalSetCenterMapPoint does not.
  decreaseUserTrackingMode();
  internalSetCenterMapPoint(point, animated);
}

LocationCoordinate2D DZMapView::centerCoordinate() const { return DZMapPointToCoordinate(centerMapPoint()); }

void DZMapView::setCenterCoordinate(LocationCoordinate2D coordinate, bool animated) {
  setCenterMapPoint(DZCoordinateToMapPoint(coordinate), animated);
}

void DZMapView::internalSetCenterMapPoint(DZMapPoint p, bool animated) {
  if (std::isnan(p.x) || std::isnan(p.y) || !scrollView_) return;
  const DZMapPoint current = DZCoordinateToMapPoint(centerCoordinate());
  // The current centre is round-tripped through a coordinate. Moves under 1e-6 map units are
  // skipped, so no region-change event fires for them.
  if (std::fabs(current.x - p.x) < 1e-6 && std::fabs(current.y - p.y) < 1e-6) return;
  registerRegionChangeEventByZoom(false, animated);
  const g::Rect sb = scrollView_->bounds();
  // The offset puts p × zoomScale_ at the middle of the scroll view's bounds. Only a non-animated
  // move completes the region change here.
  scrollView_->setContentOffset(g::Point{p.x * zoomScale_ - sb.size.width * 0.5, p.y * zoomScale_ - sb.size.height * 0.5},
                                animated);
  if (!animated) completeRegionChangeEventByZoom(false, false);
}

DZCoordinateRegion DZMapView::region() const { return DZCoordinateRegionForMapRect(visibleMapRect()); }

void DZMapView::setRegion(const DZCoordinateRegion& region, bool animated) {
  setVisibleMapRect(DZMapRectForCoordinateRegion(region), animated);
}

DZCoordinateRegion DZMapView::regionThatFits(const DZCoordinateRegion& region) const {
  return DZCoordinateRegionForMapRect(mapRectThatFits(DZMapRectForCoordinateRegion(region)));
}

double DZMapView::zoomScaleFitMapRect(const DZMapRect& r, const g::EdgeInsets& p) const {
  return zoomScaleFromMapRect(r, p);
}

double DZMapView::zoomScaleFromMapRect(const DZMapRect& r, const g::EdgeInsets& p) const {
  const g::Rect b = bounds();
  const double width = b.size.width - (p.left + p.right);
  const double height = b.size.height - (p.top + p.bottom);
  // The smaller ratio is used so the rect fits on both axes. A 400×300 padded view and an 800×300
  // rect give 2^19 by width against 2^20 by height, so 2^19.
  return std::min(width * kWorldPointsPerZoomViewPoint / r.size.width,
                  height * kWorldPointsPerZoomViewPoint / r.size.height);
}

DZMapRect DZMapView::mapRectThatFits(const DZMapRect& r, const g::EdgeInsets& p) const {
  const double z = zoomScaleFromMapRect(r, p);
  const g::Rect b = bounds();
  // At the fitted scale one side equals the rect's and the other grows, centred on the rect. In
  // the example the result is 800×600 around the same midpoint.
  const double width = (b.size.width - (p.left + p.right)) * kWorldPointsPerZoomViewPoint / z;
  const double height = (b.size.height - (p.top + p.bottom)) * kWorldPointsPerZoomViewPoint / z;
  return DZMapRectMake(DZMapRectGetMidX(r) - width / 2, DZMapRectGetMidY(r) - height / 2, width, height);
}

DZMapRect DZMapView::visibleMapRect() const {
  if (!scrollView_) return {};
  const g::Rect b = scrollView_->bounds();
  // The scroll view's bounds divided by zoomScale_ give the visible area in map points.
  return DZMapRectMake(b.origin.x / zoomScale_, b.origin.y / zoomScale_, b.size.width / zoomScale_,
                       b.size.height / zoomScale_);
}

void DZMapView::setVisibleMapRect(const DZMapRect& rect, bool animated) { setVisibleMapRect(rect, {}, animated); }

void DZMapView::setVisibleMapRect(const DZMapRect& r, const g::EdgeInsets& p, bool animated) {
  if (!scrollView_) return;
  const double current = zoomScaleFitMapRect(visibleMapRect());
  const double target = zoomScaleFitMapRect(r, p);
  // An unchanged fit scale means only the centre moves; that goes through setCenterMapPoint and so
  // also lowers the tracking mode.
  if (current == target) {
    setCenterMapPoint({DZMapRectGetMidX(r), DZMapRectGetMidY(r)}, animated);
    return;
  }
  // The constant is 2^-20, the reciprocal of kWorldPointsPerZoomViewPoint. It makes s the view
  // points per map point at the target scale.
  const double s = target * 9.5367431640625e-7;
  const double k = zoomScale_ / scrollView_->zoomScale();
  // The padding in points divided by s becomes map units that widen the rect; for example, 20
  // points at s 0.5 add 40 map units. k then converts the result into the scroll view's unscaled
  // units.
  const g::Rect zoomRect{{(r.origin.x - p.left / s) * k, (r.origin.y - p.top / s) * k},
                         {(p.left / s + r.size.width + p.right / s) * k, (p.top / s + r.size.height + p.bottom / s) * k}};
  if (animated) {
    internalZoomToRect(zoomRect, true);
    return;
  }
  registerRegionChangeEventByZoom(true, false);
  internalZoomToRect(zoomRect, false);
  completeRegionChangeEventByZoom(true, false);
}

void DZMapView::moveBy(g::Size delta) {
  if (!scrollView_) return;
  const g::Point o = scrollView_->contentOffset();
  // delta is in the scroll view's content points and is added to the current offset.
  scrollView_->setContentOffset(g::Point{o.x + delta.width, o.y + delta.height});
}

void DZMapView::scrollToRevealCalloutWithOffset(g::Size offset) {
  // The centre is shifted by offset in view points, converted back to a map point and recentred
  // with animation.
  const g::Point centre = pointFromMapPoint(centerMapPoint());
  setCenterMapPoint(mapPointFromPoint({centre.x + offset.width, centre.y + offset.height}), true);
}

void DZMapView::juggleForZoom() {
  // The net offset is unchanged, but the scroll view receives two content-offset changes.
  moveBy({-1, -1});
  moveBy({1, 1});
}

void DZMapView::setMetersPerPixel(double meters, bool animated) {
  const g::Rect b = bounds();
  // The factor is the current over the desired meters per pixel: halving the meters gives factor
  // 2, one level in, about the view's middle.
  zoomByFactor(metersPerPixel_ / meters, {b.size.width / 2, b.size.height / 2}, animated);
}

double DZMapView::calculateDistanceInMetersForZoomLevel(double zoom) const {
  // The result is the reciprocal of the meters per map point at the centre latitude times 2^(20 −
  // zoom). The factor is 1 at zoom 20 and doubles for each level below.
  return 1 / (DZMetersPerMapPointAtLatitude(centerCoordinate().latitude) * std::exp2(20 - zoom));
}

double DZMapView::metersPerPointForZoomLevel(double zoom) const {
  // The zoom is clamped first, and inverting the result above gives meters per point.
  return 1 / calculateDistanceInMetersForZoomLevel(normalizeZoomLevel(zoom));
}

double DZMapView::metersPerPointForCurrentZoomLevel() const { return metersPerPointForZoomLevel(zoomLevel_); }

DZMapRect DZMapView::mapRectForMapPoints(const std::vector<DZMapPoint>& points) {
  // No points bound no area: the null rect, rather than reading past the list.
  if (points.empty()) return DZMapRectMake(INFINITY, INFINITY, 0, 0);
  // Seeding from the first point makes a single point yield a zero-size rect at that point.
  double minX = points[0].x, minY = points[0].y, maxX = points[0].x, maxY = points[0].y;
  for (const DZMapPoint& p : points) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  return DZMapRectMake(minX, minY, maxX - minX, maxY - minY);
}

// ---- Conversions ----

g::Point DZMapView::pointFromMapPoint(DZMapPoint p) const { return {p.x * zoomScale_, p.y * zoomScale_}; }
// Map points and scroll content points differ only by the factor zoomScale_. The conversions below
// all build on this pair.
DZMapPoint DZMapView::mapPointFromPoint(g::Point p) const { return {p.x / zoomScale_, p.y / zoomScale_}; }
g::Point DZMapView::pointFromCoordinate(LocationCoordinate2D c) const { return pointFromMapPoint(DZCoordinateToMapPoint(c)); }
LocationCoordinate2D DZMapView::coordinateFromPoint(g::Point p) const { return DZMapPointToCoordinate(mapPointFromPoint(p)); }
g::Size DZMapView::viewSizeFromMapSize(DZMapSize s) const { return {s.width * zoomScale_, s.height * zoomScale_}; }
DZMapSize DZMapView::mapSizeFromViewSize(g::Size s) const { return {s.width / zoomScale_, s.height / zoomScale_}; }

g::Rect DZMapView::rectFromMapRect(const DZMapRect& r) const {
  return {pointFromMapPoint(r.origin), viewSizeFromMapSize(r.size)};
}

DZMapRect DZMapView::mapRectFromRect(const g::Rect& r) const {
  return {mapPointFromPoint(r.origin), mapSizeFromViewSize(r.size)};
}

g::Rect DZMapView::rectFromRegion(const DZCoordinateRegion& region) const {
  return rectFromMapRect(DZMapRectForCoordinateRegion(region));
}

DZCoordinateRegion DZMapView::regionFromRect(const g::Rect& rect) const {
  return DZCoordinateRegionForMapRect(mapRectFromRect(rect));
}

g::Point DZMapView::convertCoordinateToPointToView(LocationCoordinate2D c, const platform::ui::View* view) const {
  if (!scrollView_) return {};
  // The coordinate becomes a scroll-content point and is then expressed in the given view's
  // coordinates.
  return scrollView_->convertPointTo(pointFromCoordinate(c), view);
}

LocationCoordinate2D DZMapView::convertPointToCoordinateFromView(g::Point p, const platform::ui::View* view) const {
  if (!scrollView_) return {};
  return coordinateFromPoint(scrollView_->convertPointFrom(p, view));
}

g::Rect DZMapView::convertRegionToRectToView(const DZCoordinateRegion& region, const platform::ui::View* view) const {
  if (!scrollView_) return {};
  return scrollView_->convertRectTo(rectFromRegion(region), view);
}

DZCoordinateRegion DZMapView::convertRectToRegionFromView(const g::Rect& rect, const platform::ui::View* view) const {
  if (!scrollView_) return {};
  return regionFromRect(scrollView_->convertRectFrom(rect, view));
}

// ---- Normalisation ----

double DZMapView::normalizeZoomLevel(double level) const {
  // If min were above max, the outer std::min would make max win.
  return std::min(std::max(level, minZoomLevel_), maxZoomLevel_);
}

double DZMapView::normalizeDegree(double degree) {
  // fmod keeps the sign, so −90 becomes 270 and 720 becomes 0.
  double d = std::fmod(degree, 360);
  if (d < 0) d += 360;
  return d;
}

DZMapRect DZMapView::normalizeMapRect(const DZMapRect& rect) {
  // A rect larger than the world on either axis becomes the whole world. Otherwise it is shifted,
  // never shrunk: an origin x of −10 moves to 0.
  if (rect.size.width > kDZWorldSize || rect.size.height > kDZWorldSize) return DZMapRectWorld;
  DZMapRect r = rect;
  if (r.origin.x < 0) {
    r.origin.x = 0;
  } else if (r.origin.x + r.size.width > kDZWorldSize) {
    r.origin.x = kDZWorldSize - r.size.width;
  }
  if (r.origin.y < 0) {
    r.origin.y = 0;
  } else if (r.origin.y + r.size.height > kDZWorldSize) {
    r.origin.y = kDZWorldSize - r.size.height;
  }
  return r;
}

g::Point DZMapView::normalizeOffset(g::Point offset) const {
  if (!scrollView_) return offset;
  const g::Size content = scrollView_->contentSize();
  const g::Size size = scrollView_->bounds().size;
  // Each axis of the offset is clamped between 0 and content size minus bounds size.
  return {std::min(std::max(offset.x, 0.0), content.width - size.width),
          std::min(std::max(offset.y, 0.0), content.height - size.height)};
}

g::Point DZMapView::normalizeCoordinate(LocationCoordinate2D c) {
  // Longitudes above 180 are wrapped by −360, so x is lon/360 + 0.5.
  const double longitude = c.longitude > 180 ? c.longitude - 360 : c.longitude;
  // The constants are π/2, π/4 and π, giving spherical Mercator y = 0.5 − ln(tan(π/4 + φ/2))/(2π).
  // The equator maps to 0.5 and northern latitudes to smaller y.
  return {longitude / 360 + 0.5,
          std::log(std::tan(c.latitude * 1.5707963267948966 / 180 + 0.7853981633974483)) / -3.141592653589793 * 0.5 +
              0.5};
}

// ---- Scroll view corrections ----

void DZMapView::scrollViewCorrectedContentOffset(DZMapScrollView& scrollView, g::Point* o) {
  // Offsets within 0.001 of the last recorded one are left as proposed.
  if (std::fabs(o->x - lastContentOffset_.x) < 0.001 && std::fabs(o->y - lastContentOffset_.y) < 0.001) return;
  // Right after zooming ends, with the content shrinking and y unchanged, the proposed offset is
  // passed through uncorrected.
  if (mapScrollViewIsZooming_ && !scrollView.isZooming() && lastContentSize_.width > scrollView.contentSize().width &&
      o->y == lastContentOffset_.y) {
    return;
  }
  // scale is the content width times kDZInverseWorldSize. A zero or NaN scale leaves the offset
  // alone.
  const double scale = scrollView.contentSize().width * kDZInverseWorldSize;
  if (!(scale > 0)) return;
  const g::Size size = scrollView.bounds().size;
  const DZMapRect proposed = DZMapRectMake(o->x / scale, o->y / scale, size.width / scale, size.height / scale);
  // A view that would reach outside the world is shifted back by normalizeMapRect and scaled back
  // into content points.
  if (!DZMapRectContainsRect(DZMapRectWorld, proposed)) {
    const DZMapRect r = normalizeMapRect(proposed);
    *o = {r.origin.x * scale, r.origin.y * scale};
  }
}

void DZMapView::scrollViewCorrectedContentSize(DZMapScrollView& scrollView, g::Size* c) {
  const double scale = c->width * kDZInverseWorldSize;
  if (!(scale > 0)) return;
  const g::Size size = scrollView.bounds().size;
  const DZMapSize viewInMap{size.width / scale, size.height / scale};
  if (!DZMapSizeContainsSize({kDZWorldSize, kDZWorldSize}, viewInMap)) {
    // When the bounds span more than the world, the content is enlarged by the overshoot ratio.
    // The width's ratio is used if the width overflows, otherwise the height's; bounds 1.5
    // world-widths wide grow the content by 1.5.
    const double factor =
        viewInMap.width > kDZWorldSize ? viewInMap.width / kDZWorldSize : viewInMap.height / kDZWorldSize;
    *c = {c->width * factor, c->height * factor};
  }
  // The annotation container's frame is kept equal to the possibly corrected content size.
  if (annotationContainerView_) annotationContainerView_->setFrame({{0, 0}, *c});
}

}  // namespace courier::map
