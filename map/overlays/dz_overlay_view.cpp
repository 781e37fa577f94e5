/*
 * Attaches an overlay to a view and copies the overlay's bounding map rect into the frame; without
 * an overlay, the frame is left unchanged.
 */
#include "map/overlays/dz_overlay_view.h"

namespace courier::map {

void DZOverlayView::initWithOverlay(std::shared_ptr<DZOverlay> overlay) {
  setOverlay(std::move(overlay));
  const auto o = this->overlay();
  if (!o) return;
  const DZMapRect rect = o->boundingMapRect();
  setFrame(platform::graphics::Rect{{rect.origin.x, rect.origin.y}, {rect.size.width, rect.size.height}});
}

}  // namespace courier::map
