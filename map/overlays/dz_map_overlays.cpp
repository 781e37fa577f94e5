/*
 * Links a map view to its overlay canvas. attach sizes the canvas to the map's content view,
 * registers itself as the canvas delegate and hands itself to the map as its overlay layer. When
 * the canvas needs a drawable, the map delegate is asked for one. Newly added drawables are
 * reported to that delegate on the main thread. The zoom scales are derived from the map's zoom
 * level and fall back to 1 once the map is gone.
 */
#include "map/overlays/dz_map_overlays.h"

#include <cmath>

#include "map/overlays/dz_overlay_view.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"

namespace courier::map {

namespace {
bool onMainThread() { return &platform::threads::RunLoop::current() == &platform::threads::RunLoop::main(); }
}  // namespace

std::shared_ptr<DZMapOverlays> DZMapOverlays::attach(const std::shared_ptr<DZMapView>& mapView) {
  std::shared_ptr<DZMapOverlays> self(new DZMapOverlays());
  self->mapView_ = mapView;
  const platform::graphics::Rect frame = mapView ? mapView->contentView().bounds() : platform::graphics::Rect{};
  self->canvas_ = platform::ui::View::create<DZOverlayContainerView>(frame);
  // The canvas keeps a raw pointer to this object, and the destructor clears it so the canvas is
  // not left pointing at a freed object.
  self->canvas_->setDelegate(self.get());
  if (mapView) mapView->setOverlayLayer(self);
  return self;
}

DZMapOverlays::~DZMapOverlays() { canvas_->setDelegate(nullptr); }

DZOverlayDrawablePtr DZMapOverlays::createDrawableForOverlay(const DZOverlayPtr& overlay) {
  auto map = mapView_.lock();
  DZMapViewDelegate* delegate = map ? map->delegate() : nullptr;
  if (!delegate) return nullptr;
  // A delegate with the renderer callback is not asked for a view, even
  // when it gives no renderer.
  if (delegate->answers(DZMapViewDelegateCallback::RendererForOverlay)) {
    return delegate->mapViewRendererForOverlay(*map, overlay);
  }
  if (delegate->answers(DZMapViewDelegateCallback::ViewForOverlay)) {
    // A returned view that is not also a DZOverlayDrawable casts to null.
    return std::dynamic_pointer_cast<DZOverlayDrawable>(delegate->mapViewViewForOverlay(*map, overlay));
  }
  return nullptr;
}

void DZMapOverlays::overlayContainerAddedDrawables(const std::vector<DZOverlayDrawablePtr>& drawables) {
  if (drawables.empty()) return;
  // The first drawable's kind says which callback hears of the lot.
  std::vector<std::shared_ptr<DZOverlayRenderer>> renderers;
  std::vector<std::shared_ptr<platform::ui::View>> views;
  const bool asRenderers = std::dynamic_pointer_cast<DZOverlayRenderer>(drawables.front()) != nullptr;
  for (const auto& drawable : drawables) {
    if (auto renderer = std::dynamic_pointer_cast<DZOverlayRenderer>(drawable)) renderers.push_back(renderer);
    if (auto view = std::dynamic_pointer_cast<DZOverlayView>(drawable)) views.push_back(view);
  }
  // A batch that starts with a renderer reports its renderers and drops any views. A batch whose
  // first entry is neither kind usually ends here with no views.
  if (asRenderers ? renderers.empty() : views.empty()) return;
  std::weak_ptr<DZMapView> weakMap = mapView_;
  // Captures copies of both lists and only a weak map reference. This lets the lambda run later on
  // the main queue, and it does nothing if the map is gone by then.
  auto tell = [weakMap, asRenderers, renderers, views] {
    auto map = weakMap.lock();
    DZMapViewDelegate* delegate = map ? map->delegate() : nullptr;
    if (!delegate) return;
    if (asRenderers && delegate->answers(DZMapViewDelegateCallback::DidAddOverlayRenderers)) {
      delegate->mapViewDidAddOverlayRenderers(*map, renderers);
    } else if (!asRenderers && delegate->answers(DZMapViewDelegateCallback::DidAddOverlayViews)) {
      delegate->mapViewDidAddOverlayViews(*map, views);
    }
  };
  if (onMainThread()) {
    tell();
  } else {
    platform::threads::DispatchQueue::main()->async(tell);
  }
}

double DZMapOverlays::scrollZoomScale() const {
  auto map = mapView_.lock();
  return map ? std::pow(2.0, map->zoomLevel()) : 1;
}

double DZMapOverlays::currentZoomScale() const {
  auto map = mapView_.lock();
  // Relative to level 20: zoom 20 gives 1 and zoom 18 gives 0.25, whereas scrollZoomScale at zoom
  // 3 gives 8.
  return map ? std::pow(2.0, map->zoomLevel() - 20) : 1;
}

}  // namespace courier::map
