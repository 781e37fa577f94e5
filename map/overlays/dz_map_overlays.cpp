#include "map/overlays/dz_map_overlays.h"

#include <cmath>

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
  self->canvas_->setDelegate(self.get());
  if (mapView) mapView->setOverlayLayer(self);
  return self;
}

DZMapOverlays::~DZMapOverlays() { canvas_->setDelegate(nullptr); }

DZOverlayDrawablePtr DZMapOverlays::createForOverlay(const DZOverlayPtr& overlay) {
  auto map = mapView_.lock();
  DZMapViewDelegate* delegate = map ? map->delegate() : nullptr;
  if (!delegate || !delegate->answers(DZMapViewDelegateCallback::RendererForOverlay)) return nullptr;
  return delegate->mapViewRendererForOverlay(*map, overlay);
}

DZOverlayDrawablePtr DZMapOverlays::createDrawableForOverlay(const DZOverlayPtr& overlay) {
  return createForOverlay(overlay);
}

void DZMapOverlays::overlayContainerAddedDrawables(const std::vector<DZOverlayDrawablePtr>& drawables) {
  if (drawables.empty()) return;
  std::vector<std::shared_ptr<DZOverlayRenderer>> renderers;
  for (const auto& drawable : drawables) {
    if (auto renderer = std::dynamic_pointer_cast<DZOverlayRenderer>(drawable)) renderers.push_back(renderer);
  }
  if (renderers.empty()) return;
  std::weak_ptr<DZMapView> weakMap = mapView_;
  auto tell = [weakMap, renderers] {
    auto map = weakMap.lock();
    DZMapViewDelegate* delegate = map ? map->delegate() : nullptr;
    if (delegate && delegate->answers(DZMapViewDelegateCallback::DidAddOverlayRenderers)) {
      delegate->mapViewDidAddOverlayRenderers(*map, renderers);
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
  return map ? std::pow(2.0, map->zoomLevel() - 20) : 1;
}

}  // namespace courier::map
