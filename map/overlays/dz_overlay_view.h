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
#include "platform/ui/views/view.h"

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

class DZCircleView : public DZCircleDrawing<DZOverlayPathView> {
 public:
  void initWithCircle(std::shared_ptr<DZCircle> circle) { initWithOverlay(std::move(circle)); }
};

class DZPolylineView : public DZPolylineDrawing<DZOverlayPathView> {
 public:
  void initWithPolyline(std::shared_ptr<DZPolyline> polyline) { initWithOverlay(std::move(polyline)); }
};

class DZPolygonView : public DZPolygonDrawing<DZOverlayPathView> {
 public:
  void initWithPolygon(std::shared_ptr<DZPolygon> polygon) { initWithOverlay(std::move(polygon)); }
};

class DZGroundOverlayView : public DZGroundOverlayDrawing<DZOverlayView> {
 public:
  void initWithGroundOverlay(std::shared_ptr<DZGroundOverlay> overlay) { initWithOverlay(std::move(overlay)); }
};

}  // namespace courier::map
