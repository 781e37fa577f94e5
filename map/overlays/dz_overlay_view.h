#pragma once

// Overlay views: the view-based drawables, with the renderers' contract and
// drawing (dz_overlay_renderer.h), for applications that answer the map
// delegate's overlay-view callback instead of the renderer one. The canvas
// draws them exactly as renderers and never puts them on screen: the view is
// a drawing object whose frame is its overlay's bounding rect in map points.
// Its alpha is the drawable's (the layer's opacity is left alone) and
// setNeedsDisplay redraws the overlay through the canvas.
//
// Threads: made (make, then nothing else) on the main thread; drawn on the
// canvas's tile threads like renderers.

#include <memory>

#include "map/overlays/dz_overlay.h"
#include "map/overlays/dz_overlay_drawable.h"
#include "map/overlays/dz_overlay_path_drawing.h"
#include "platform/ui/view.h"

namespace courier::map {

class DZOverlayView : public DZOverlayDrawableBase<platform::ui::View> {
 public:
  // A view of class T for `overlay`.
  template <class T = DZOverlayView, class Overlay>
  static std::shared_ptr<T> make(std::shared_ptr<Overlay> overlay) {
    auto view = platform::ui::View::create<T>();
    view->initWithOverlay(std::move(overlay));
    return view;
  }
  // Stores the overlay and takes its bounding rect, in map points, as frame.
  virtual void initWithOverlay(std::shared_ptr<DZOverlay> overlay);
};

extern template class DZOverlayPathDrawing<DZOverlayView>;

class DZOverlayPathView : public DZOverlayPathDrawing<DZOverlayView> {};

class DZCircleView : public DZOverlayPathView {
 public:
  void initWithCircle(std::shared_ptr<DZCircle> circle) { initWithOverlay(std::move(circle)); }
  std::shared_ptr<DZCircle> circle() const { return std::static_pointer_cast<DZCircle>(overlay()); }
  void createPath() override { createCirclePath(circle().get()); }
};

// Only stroked: filling does nothing.
class DZPolylineView : public DZOverlayPathView {
 public:
  void initWithPolyline(std::shared_ptr<DZPolyline> polyline) { initWithOverlay(std::move(polyline)); }
  std::shared_ptr<DZPolyline> polyline() const { return std::static_pointer_cast<DZPolyline>(overlay()); }
  void createPath() override { createPolylinePath(polyline().get()); }
  void applyFillPropertiesToContext(platform::graphics::Context&, double) override {}
  void fillPath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

// Filled even-odd (interior polygons are holes) and stroked in one pass.
class DZPolygonView : public DZOverlayPathView {
 public:
  void initWithPolygon(std::shared_ptr<DZPolygon> polygon) { initWithOverlay(std::move(polygon)); }
  std::shared_ptr<DZPolygon> polygon() const { return std::static_pointer_cast<DZPolygon>(overlay()); }
  void createPath() override { createPolygonPath(polygon().get()); }
  void fillPath(const platform::graphics::Path& path, platform::graphics::Context& context) override {
    fillAndStrokeEvenOdd(path, context);
  }
  void strokePath(const platform::graphics::Path&, platform::graphics::Context&) override {}
};

class DZGroundOverlayView : public DZOverlayView {
 public:
  void initWithGroundOverlay(std::shared_ptr<DZGroundOverlay> overlay) { initWithOverlay(std::move(overlay)); }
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
