#pragma once

// Overlay models: annotations that cover an area of the map, drawn on the
// overlay canvas by a drawable. Each keeps its geometry in map points and
// answers boundingMapRect. DZMultiPoint (a run of map points) with
// DZPolyline, DZGeodesicPolyline and DZPolygon; DZCircle; DZGroundOverlay
// (an image over a map rect).
//
// Threads: models are immutable after construction except through the
// listed setters (main thread); the canvas's drawing threads read them.

#include <memory>
#include <mutex>
#include <vector>

#include "map/annotations/dz_annotation.h"
#include "platform/graphics/image.h"

namespace courier::map {

class DZOverlay : public DZShape {
 public:
  virtual DZMapRect boundingMapRect() const = 0;
  // Overlays with a finer test than their bounding rect answer true here.
  virtual bool answersIntersectsMapRect() const { return false; }
  virtual bool intersectsMapRect(const DZMapRect& rect) const { return DZMapRectIntersectsMapRect(boundingMapRect(), rect); }
};

class DZMultiPoint : public DZOverlay {
 public:
  const std::vector<DZMapPoint>& points() const { return points_; }
  std::size_t pointCount() const { return points_.size(); }
  DZMapRect internalBoundingMapRect() const { return internalBoundingMapRect_; }
  // The smallest rect holding all points; the zero rect for none.
  static DZMapRect calculateMapRectForMapPoints(const DZMapPoint* points, std::size_t count);
  // Coordinates of points [location, location + length) into `out`; nothing
  // for a null `out`, an empty or out-of-range request.
  void getCoordinates(LocationCoordinate2D* out, std::size_t location, std::size_t length) const;

 protected:
  // Empty input: the caller returns no object.
  bool initWithPoints(const DZMapPoint* points, std::size_t count);
  bool initWithCoordinates(const LocationCoordinate2D* coordinates, std::size_t count);

 private:
  std::vector<DZMapPoint> points_;
  DZMapRect internalBoundingMapRect_{};
};

class DZPolyline : public DZMultiPoint {
 public:
  // Null for no points.
  static std::shared_ptr<DZPolyline> polylineWithPoints(const DZMapPoint* points, std::size_t count);
  static std::shared_ptr<DZPolyline> polylineWithCoordinates(const LocationCoordinate2D* coordinates,
                                                             std::size_t count);
  // A zero-width (or zero-height) line gets half its other side.
  DZMapRect boundingMapRect() const override;
  LocationCoordinate2D coordinate() const override;
};

// Great-circle-like arcs between the points, as an ordinary polyline.
class DZGeodesicPolyline : public DZPolyline {
 public:
  // Null for fewer than 2 points.
  static std::shared_ptr<DZPolyline> polylineWithPoints(const DZMapPoint* points, std::size_t count);
  static std::shared_ptr<DZPolyline> polylineWithCoordinates(const LocationCoordinate2D* coordinates,
                                                             std::size_t count);
  // Empty for fewer than 2 points.
  static std::vector<DZMapPoint> geodesicLinesForMapPoints(const DZMapPoint* points, std::size_t count);
  static double longitudeSpan(LocationCoordinate2D a, LocationCoordinate2D b);
};

class DZPolygon : public DZMultiPoint {
 public:
  static std::shared_ptr<DZPolygon> polygonWithPoints(const DZMapPoint* points, std::size_t count,
                                                      std::vector<std::shared_ptr<DZPolygon>> interiorPolygons = {});
  static std::shared_ptr<DZPolygon> polygonWithCoordinates(const LocationCoordinate2D* coordinates, std::size_t count,
                                                           std::vector<std::shared_ptr<DZPolygon>> interiorPolygons = {});
  const std::vector<std::shared_ptr<DZPolygon>>& interiorPolygons() const { return interiorPolygons_; }
  DZMapRect boundingMapRect() const override { return internalBoundingMapRect(); }
  LocationCoordinate2D coordinate() const override;
  // Against the union of this polygon's and its interior polygons' rects.
  bool answersIntersectsMapRect() const override { return true; }
  bool intersectsMapRect(const DZMapRect& rect) const override;

 private:
  std::vector<std::shared_ptr<DZPolygon>> interiorPolygons_;
};

class DZCircle : public DZOverlay {
 public:
  static std::shared_ptr<DZCircle> circleWithCenterCoordinate(LocationCoordinate2D center, double radiusMeters);
  static std::shared_ptr<DZCircle> circleWithMapRect(const DZMapRect& rect);
  LocationCoordinate2D coordinate() const override;
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(LocationCoordinate2D coordinate) override;
  double radius() const;
  void setRadius(double meters);
  DZMapRect boundingMapRect() const override;
  void setBoundingMapRect(const DZMapRect& rect);

 private:
  void calculateBoundingMapRect();
  mutable std::mutex mutex_;
  LocationCoordinate2D coordinate_{};
  double radius_ = 0;
  DZMapRect boundingMapRect_{};
};

struct DZCoordinateBounds {
  LocationCoordinate2D northEast;
  LocationCoordinate2D southWest;
};

class DZGroundOverlay : public DZOverlay {
 public:
  static std::shared_ptr<DZGroundOverlay> groundOverlayWithBounds(const DZCoordinateBounds& bounds,
                                                                  platform::graphics::Image icon);
  static std::shared_ptr<DZGroundOverlay> groundOverlayWithCoordinate(LocationCoordinate2D coordinate, double zoomLevel,
                                                                      platform::graphics::Image icon);
  const platform::graphics::Image& icon() const { return icon_; }
  double zoomLevel() const { return zoomLevel_; }
  DZCoordinateBounds bounds() const { return bounds_; }
  LocationCoordinate2D coordinate() const override { return coordinate_; }
  DZMapRect boundingMapRect() const override;
  double halfWidth() const;
  double halfHeight() const;
  DZMapPoint centerMapPoint() const;
  // Each keeps the bounding rect current.
  void setHalfWidth(double value);
  void setHalfHeight(double value);
  void setCenterMapPoint(DZMapPoint point);

 private:
  void calculateBoundingMapRect();
  mutable std::mutex mutex_;
  platform::graphics::Image icon_;
  double zoomLevel_ = 0;
  double halfWidth_ = 0;
  double halfHeight_ = 0;
  LocationCoordinate2D coordinate_{};
  DZMapPoint centerMapPoint_{};
  DZCoordinateBounds bounds_{};
  DZMapRect boundingMapRect_{};
};

}  // namespace courier::map
