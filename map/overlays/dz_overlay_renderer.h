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

class DZCircleRenderer : public DZOverlayPathRenderer {
 public:
  explicit DZCircleRenderer(std::shared_ptr<DZCircle> circle) : DZOverlayPathRenderer(std::move(circle)) {}
  std::shared_ptr<DZCircle> circle() const { return std::static_pointer_cast<DZCircle>(overlay()); }
  void createPath() override { createCirclePath(circle().get()); }
};

// Only stroked: filling does nothing.
class DZPolylineRenderer : public DZOverlayPathRenderer {
 public:
  explicit DZPolylineRenderer(std::shared_ptr<DZPolyline> polyline) : DZOverlayPathRenderer(std::move(polyline)) {}
  std::shared_ptr<DZPolyline> polyline() const { return std::static_pointer_cast<DZPolyline>(overlay()); }
  void createPath() override { createPolylinePath(polyline().get()); }
  void applyFillPropertiesToContext(platform::graphics::Context&, double) override {}
  void fillPath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

// Filled even-odd (interior polygons are holes) and stroked in one pass.
class DZPolygonRenderer : public DZOverlayPathRenderer {
 public:
  explicit DZPolygonRenderer(std::shared_ptr<DZPolygon> polygon) : DZOverlayPathRenderer(std::move(polygon)) {}
  std::shared_ptr<DZPolygon> polygon() const { return std::static_pointer_cast<DZPolygon>(overlay()); }
  void createPath() override { createPolygonPath(polygon().get()); }
  void fillPath(const platform::graphics::Path& path, platform::graphics::Context& context) override {
    fillAndStrokeEvenOdd(path, context);
  }
  void strokePath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

class DZGroundOverlayRenderer : public DZOverlayRenderer {
 public:
  explicit DZGroundOverlayRenderer(std::shared_ptr<DZGroundOverlay> overlay) : DZOverlayRenderer(std::move(overlay)) {}
  std::shared_ptr<DZGroundOverlay> groundOverlay() const {
    return std::static_pointer_cast<DZGroundOverlay>(overlay());
  }
  bool respondsToDrawMapRect() const override { return true; }
  // The whole icon over the bounding rect.
  void drawMapRect(const DZMapRect&, double, platform::graphics::Context& context) override {
    if (auto ground = groundOverlay()) DZDrawGroundOverlayIcon(*ground, rectForMapRect(ground->boundingMapRect()), context);
  }
};

}  // namespace courier::map
