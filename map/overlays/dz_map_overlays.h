#pragma once

// DZMapOverlays: the map view's overlay operations and its side of the
// overlay canvas. Attach one to a map view (attach()): the canvas goes into
// the map's zoomable content, drawables come from the map delegate's
// renderer callback (or, without it, its overlay-view callback), and new
// drawables are reported to it (on the main thread). The overlay operations may be called from any thread; the map
// delegate's renderer callback then runs on the thread that adds the
// overlay, under the canvas's overlay lock. The rest belongs to the main
// thread. The map view owns it; it holds the map view weakly.

#include <atomic>
#include <memory>
#include <vector>

#include "map/core/dz_map_view.h"
#include "map/core/dz_map_view_components.h"
#include "map/overlays/dz_overlay_container_view.h"

namespace courier::map {

class DZMapOverlays : public DZOverlayLayer,
                      public DZOverlayContainerViewDelegate,
                      public std::enable_shared_from_this<DZMapOverlays> {
 public:
  static std::shared_ptr<DZMapOverlays> attach(const std::shared_ptr<DZMapView>& mapView);
  ~DZMapOverlays() override;

  std::vector<DZOverlayPtr> overlays() const { return canvas_->overlayArray(); }
  void addOverlay(const DZOverlayPtr& overlay) { canvas_->addOverlay(overlay); }
  void addOverlays(const std::vector<DZOverlayPtr>& overlays) { canvas_->addOverlays(overlays); }
  void removeOverlay(const DZOverlayPtr& overlay) { canvas_->removeOverlay(overlay); }
  void removeOverlays(const std::vector<DZOverlayPtr>& overlays) { canvas_->removeOverlays(overlays); }
  void insertOverlay(const DZOverlayPtr& overlay, std::size_t index) { canvas_->insertOverlay(overlay, index); }
  void exchangeOverlayAtIndex(std::size_t i, std::size_t j) { canvas_->exchangeOverlayAtIndex(i, j); }
  void insertOverlayAbove(const DZOverlayPtr& overlay, const DZOverlayPtr& sibling) {
    canvas_->insertOverlayAbove(overlay, sibling);
  }
  void insertOverlayBelow(const DZOverlayPtr& overlay, const DZOverlayPtr& sibling) {
    canvas_->insertOverlayBelow(overlay, sibling);
  }
  // The overlay's drawable, renderer or view; null when it has none (yet).
  DZOverlayDrawablePtr rendererForOverlay(const DZOverlayPtr& overlay) const {
    return canvas_->drawableForOverlay(overlay);
  }
  DZOverlayDrawablePtr viewForOverlay(const DZOverlayPtr& overlay) const { return rendererForOverlay(overlay); }
  DZOverlayContainerView& canvas() const { return *canvas_; }

  // DZOverlayLayer
  std::shared_ptr<platform::ui::View> overlayView() override { return canvas_; }
  void checkInvalidOverlays() override { canvas_->checkInvalidOverlays(); }
  void setUseSnapshotRenderer(bool value) override { canvas_->setUseSnapshotRenderer(value); }

  // DZOverlayContainerViewDelegate (the zoom scales are kept current by the
  // main thread for the drawing threads)
  bool answersCreateDrawable() const override { return true; }
  DZOverlayDrawablePtr createDrawableForOverlay(const DZOverlayPtr& overlay) override;
  void overlayContainerAddedDrawables(const std::vector<DZOverlayDrawablePtr>& drawables) override;
  double scrollZoomScale() const override;
  double currentZoomScale() const override;

 private:
  std::weak_ptr<DZMapView> mapView_;
  std::shared_ptr<DZOverlayContainerView> canvas_;
};

}  // namespace courier::map
