/*
 * Draws one overlay tile per call, taken from the graphics context's clip, and loads missing tiles
 * through the drawable's own request manager. The tile path comes from the clip's size and
 * position in unit space. A cache miss queues a load and falls back to a quarter of the cached
 * parent tile. Loading state lives in a shared Loading record that callbacks reach only through
 * weak pointers, so a load that finishes after the drawable is gone changes nothing.
 */
#include "map/tiles/dz_tile_overlay_renderer.h"

#include <cmath>

#include "platform/graphics/context.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

namespace g = platform::graphics;

DZTileOverlayTiles::DZTileOverlayTiles(DZOverlayDrawable& owner) { loading_->owner = &owner; }

DZTileOverlayTiles::~DZTileOverlayTiles() {
  {
    // A redraw racing the drawable's destruction finds no drawable.
    std::lock_guard lock(loading_->ownerMutex);
    loading_->owner = nullptr;
  }
  // Cancelled after the owner is cleared; the manager member's own destructor then joins its load
  // thread.
  manager_->cancelAllOperations();
}

bool DZTileOverlayTiles::isLoading(const std::string& key) const {
  std::lock_guard lock(loading_->mutex);
  return loading_->keys.count(key) != 0;
}

void DZTileOverlayTiles::draw(const std::shared_ptr<DZTileOverlay>& tileOverlay, double contentScaleFactor, const DZMapRect& mapRect,
                              double zoomScale, g::Context& context) {
  DZTileOverlay& overlay = *tileOverlay;
  const DZMapRect bounds = overlay.boundingMapRect();
  context.saveGState();
  context.translateCTM(-bounds.origin.x, -bounds.origin.y);
  context.scaleCTM(kDZTileOverlayMapPointsPerUnit, kDZTileOverlayMapPointsPerUnit);
  const g::Rect clip = context.clipBoundingBox();
  if (!(clip.size.width > 0) || !(clip.size.height > 0)) {
    context.restoreGState();
    return;
  }
  // Example: with the 256-unit world and 256-point tiles, a clip 1 unit wide gives log2(256) = 8.
  // The cast truncates toward zero.
  const auto z = static_cast<std::int16_t>(std::log2(overlay.tileSize().width / clip.size.width));
  if (z < overlay.minimumZ() || z > overlay.maximumZ()) {
    context.restoreGState();
    return;
  }
  // The clip's position measured in tile widths is the tile index; y takes its absolute value
  // before flooring.
  const DZTileOverlayPath path{std::int64_t(std::floor(clip.origin.x / clip.size.width)),
                               std::int64_t(std::floor(std::fabs(clip.origin.y / clip.size.height))), z,
                               contentScaleFactor};
  g::Image image = overlay.cachedImageForTile(path);
  if (image.isNull()) {
    queue(tileOverlay, path, DZTileOverlay::uniqueCachekeyForTile(path), mapRect, zoomScale);
    if (z - 1 >= overlay.minimumZ()) {
      // Example: tile (5, 3) at z has the parent (2, 1) at z - 1.
      const DZTileOverlayPath parent{std::int64_t(std::floor(path.x / 2.0)), std::int64_t(std::floor(path.y / 2.0)),
                                     z - 1, path.contentScaleFactor};
      const g::Image whole = overlay.cachedImageForTile(parent);
      if (!whole.isNull()) {
        // The quarter of the parent that covers this tile, stretched.
        const g::Size s = whole.size();
        g::Context quarter(g::Size{s.width / 2, s.height / 2}, whole.scale());
        // The fractions are 0 or 0.5. For x = 5 the parent is shifted left by half its width, so
        // its right half fills the half-size context.
        quarter.drawImage(whole, g::Rect{{-(path.x / 2.0 - std::floor(path.x / 2.0)) * s.width,
                                          -(path.y / 2.0 - std::floor(path.y / 2.0)) * s.height},
                                         s});
        image = quarter.makeImage();
      }
    }
  }
  if (!image.isNull()) {
    g::pushCurrentContext(&context);
    context.setBlendMode(g::BlendMode::Normal);
    context.drawImage(image, clip);
    g::popCurrentContext();
  }
  context.restoreGState();
}

void DZTileOverlayTiles::queue(const std::shared_ptr<DZTileOverlay>& overlay, const DZTileOverlayPath& path, const std::string& key,
                               const DZMapRect& mapRect, double zoomScale) {
  {
    // The loading set is read and written under one lock, so two
    // tile threads cannot both queue one tile.
    std::lock_guard lock(loading_->mutex);
    // A key that is already present means a load is queued or running, so nothing more is queued.
    if (!loading_->keys.insert(key).second) return;
  }
  // The callbacks hold weak pointers, so queued work keeps neither the loading record nor the
  // overlay alive.
  std::weak_ptr<Loading> weakLoading = loading_;
  auto clearMark = [weakLoading, key] {
    if (auto loading = weakLoading.lock()) {
      std::lock_guard lock(loading->mutex);
      loading->keys.erase(key);
    }
  };
  auto redraw = [weakLoading, mapRect, zoomScale] {
    auto loading = weakLoading.lock();
    if (!loading) return;
    std::lock_guard lock(loading->ownerMutex);
    if (loading->owner) loading->owner->setNeedsDisplayInMapRect(mapRect, zoomScale);
  };
  std::weak_ptr<DZTileOverlay> weakOverlay = overlay;
  auto execute = [weakOverlay, path, clearMark, redraw] {
    auto o = weakOverlay.lock();
    if (!o) return;
    // Capturing by reference relies on the result being delivered before loadTileAtPath returns,
    // as the base version does.
    o->loadTileAtPath(path, [&](const std::optional<std::string>& data, const platform::base::Error* error) {
      if (error) return;  // the mark stays: this drawable does not ask again
      // Only data that decodes is cached and triggers a redraw; data that does not decode just
      // clears the mark, so the tile can be asked for again.
      if (data && !DZTileOverlay::decodeTile(*data).isNull()) {
        o->setCacheData(*data, path);
        platform::threads::DispatchQueue::main()->async(redraw);
      }
      clearMark();
    });
  };
  // clearMark is also the cancel action, so a dropped or cancelled request frees its key for a
  // later draw.
  manager_->addRequestOperation(std::make_shared<DZTileOverlayRequestOperation>(execute, clearMark));
}

}  // namespace courier::map
