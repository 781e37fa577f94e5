#pragma once

// Renderers: the plain-object drawables of the overlay canvas, one per
// overlay. A renderer draws in map points relative to its overlay's
// bounding-rect origin, with the overlay's alpha already applied to the
// context; lengths given in screen points (line widths, dashes) are divided
// by the zoom scale (screen points per map point). The overlay views
// (dz_overlay_view.h) are their view-based twins.
//
// Threads: created and attached on the main thread; the drawing calls
// (canDrawMapRect, path, the apply and fill/stroke calls, drawMapRect) come
// from the canvas's tile threads.

#include <memory>

#include "map/overlays/dz_overlay.h"
#include "map/overlays/dz_overlay_drawable.h"
#include "map/overlays/dz_overlay_path_drawing.h"

namespace courier::map {

class DZOverlayRenderer : public DZOverlayDrawableBase<DZOverlayRendererRoot> {
 public:
  explicit DZOverlayRenderer(std::shared_ptr<DZOverlay> overlay) { setOverlay(std::move(overlay)); }
};

extern template class DZOverlayPathDrawing<DZOverlayRenderer>;

class DZOverlayPathRenderer : public DZOverlayPathDrawing<DZOverlayRenderer> {
 public:
  using DZOverlayPathDrawing<DZOverlayRenderer>::DZOverlayPathDrawing;
};

class DZCircleRenderer : public DZCircleDrawing<DZOverlayPathRenderer> {
 public:
  explicit DZCircleRenderer(std::shared_ptr<DZCircle> circle) : DZCircleDrawing(std::move(circle)) {}
};

class DZPolylineRenderer : public DZPolylineDrawing<DZOverlayPathRenderer> {
 public:
  explicit DZPolylineRenderer(std::shared_ptr<DZPolyline> polyline) : DZPolylineDrawing(std::move(polyline)) {}
};

class DZPolygonRenderer : public DZPolygonDrawing<DZOverlayPathRenderer> {
 public:
  explicit DZPolygonRenderer(std::shared_ptr<DZPolygon> polygon) : DZPolygonDrawing(std::move(polygon)) {}
};

class DZGroundOverlayRenderer : public DZGroundOverlayDrawing<DZOverlayRenderer> {
 public:
  explicit DZGroundOverlayRenderer(std::shared_ptr<DZGroundOverlay> overlay) : DZGroundOverlayDrawing(std::move(overlay)) {}
};

}  // namespace courier::map
