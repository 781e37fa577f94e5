/*
 * Keeps every overlay of the map in draw order, next to its drawable, and paints them all into one
 * tiled layer. Overlay operations take the overlay lock and ask the delegate for a drawable. They
 * then update the two parallel arrays under the arrays lock, and post the attach or detach of the
 * drawable to the main queue. The tiled layer calls drawTile on its own threads. drawTile turns
 * the tile's clip into a zoom level and walks the drawables in array order under the arrays lock,
 * so later entries paint on top. Invalidation requests that arrive off the main thread are
 * reposted there before they touch the layer.
 */
#include "map/overlays/dz_overlay_container_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "map/tiles/dz_tile_overlay_renderer.h"
#include "platform/graphics/context.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// Returned by indexOf for an absent overlay. Used as an insert index, it lies past any end, so
// insertDrawable appends.
constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();
}

void DZOverlayContainerView::initWithFrame(const g::Rect& frame) {
  ui::View::initWithFrame(frame);
  setOpaque(false);
  setUserInteractionEnabled(false);
  tiledLayer().setLevelsOfDetailBias(kDZOverlayLevelsOfDetail);
  tiledLayer().setLevelsOfDetail(kDZOverlayLevelsOfDetail);
  setContentScaleFactor(View::contentScaleFactor());
  canvasWidth_.store(bounds().size.width);
  // The drawer captures a weak pointer so the layer's tile threads never keep the view alive; a
  // tile drawn after the view is gone does nothing.
  std::weak_ptr<ui::View> weak = sharedView();
  tiledLayer().setTileDrawer([weak](g::Context& context) {
    if (auto self = std::static_pointer_cast<DZOverlayContainerView>(weak.lock())) self->drawTile(context);
  });
}

DZOverlayContainerView::~DZOverlayContainerView() {
  // Cancels tile fetches and clears each drawable's render target, so no drawable keeps calling
  // into this canvas once it is destroyed.
  std::lock_guard lock(arraysLock_);
  for (const auto& drawable : drawables_) {
    if (auto* tiles = dynamic_cast<DZTileOverlayDrawable*>(drawable.get())) tiles->cancelAllRequests();
    if (drawable) drawable->setRender(nullptr);
  }
  delegate_.store(nullptr);
}

void DZOverlayContainerView::setContentScaleFactor(double scale) {
  View::setContentScaleFactor(scale);
  // The stored scale is read back from the view, so it is whatever the view accepted; tile threads
  // read this copy.
  contentScale_.store(View::contentScaleFactor());
  // Tiles of 256 points at every level, as the base map's: a tile at zoom
  // level z is the canvas's width / 2^z.
  const double pixels = kDZOverlayTileSide * View::contentScaleFactor();
  tiledLayer().setTileSize({pixels, pixels});
}

std::shared_ptr<ui::Layer> DZOverlayContainerView::makeLayer() { return ui::Layer::create<ui::TiledLayer>(); }

ui::TiledLayer& DZOverlayContainerView::tiledLayer() const { return static_cast<ui::TiledLayer&>(*layer()); }

// drawTile derives the zoom level from this width, so it must follow every bounds change.
void DZOverlayContainerView::layoutSubviews() { canvasWidth_.store(bounds().size.width); }

std::vector<DZOverlayPtr> DZOverlayContainerView::overlayArray() const {
  std::lock_guard lock(arraysLock_);
  return overlays_;
}

// A linear scan comparing shared-pointer identity; callers hold the arrays lock.
std::size_t DZOverlayContainerView::indexOf(const DZOverlayPtr& overlay) const {
  for (std::size_t i = 0; i < overlays_.size(); ++i) {
    if (overlays_[i] == overlay) return i;
  }
  return kNotFound;
}

bool DZOverlayContainerView::contains(const DZOverlayPtr& overlay) const {
  std::lock_guard lock(arraysLock_);
  return indexOf(overlay) != kNotFound;
}

void DZOverlayContainerView::addOverlay(const DZOverlayPtr& overlay) { insertOverlay(overlay, kNotFound); }

void DZOverlayContainerView::insertOverlay(const DZOverlayPtr& overlay, std::size_t index) {
  if (!overlay) return;
  std::lock_guard lock(overlayLock_);
  // The presence test is made under the lock, so two threads adding
  // one overlay cannot both pass it.
  if (contains(overlay)) return;
  DZOverlayContainerViewDelegate* d = delegate();
  if (!d || !d->answersCreateDrawable()) return;
  DZOverlayDrawablePtr drawable = d->createDrawableForOverlay(overlay);
  // A null drawable still takes its slot in the order, so checkInvalidOverlays can later fill it
  // at the same position; the overlay is remembered in invalidOverlays_.
  if (!drawable) invalidOverlays_.insert(overlay);
  insertDrawable(drawable, overlay, index);
  // Only a real drawable is announced to the delegate.
  if (drawable) d->overlayContainerAddedDrawables({drawable});
}

void DZOverlayContainerView::addOverlays(const std::vector<DZOverlayPtr>& overlays) {
  if (overlays.empty()) return;
  std::lock_guard lock(overlayLock_);
  DZOverlayContainerViewDelegate* d = delegate();
  if (!d || !d->answersCreateDrawable()) return;
  std::vector<DZOverlayDrawablePtr> added;
  for (const auto& overlay : overlays) {
    // Checked per item against the arrays, which grow inside the loop, so a duplicate within
    // `overlays` is added once.
    if (!overlay || contains(overlay)) continue;
    DZOverlayDrawablePtr drawable = d->createDrawableForOverlay(overlay);
    if (drawable) {
      added.push_back(drawable);
    } else {
      invalidOverlays_.insert(overlay);
    }
    insertDrawable(drawable, overlay, kNotFound);
  }
  // One notification covers the whole batch.
  if (!added.empty()) d->overlayContainerAddedDrawables(added);
}

void DZOverlayContainerView::insertOverlayAbove(const DZOverlayPtr& overlay, const DZOverlayPtr& sibling) {
  if (!overlay || !sibling) return;
  std::lock_guard lock(overlayLock_);
  if (contains(overlay)) return;
  std::size_t i;
  {
    std::lock_guard arrays(arraysLock_);
    i = indexOf(sibling);
  }
  // Later entries draw on top, so above means one slot after the sibling; an absent sibling
  // inserts nothing. insertOverlay takes the recursive overlay lock again.
  if (i != kNotFound) insertOverlay(overlay, i + 1);
}

void DZOverlayContainerView::insertOverlayBelow(const DZOverlayPtr& overlay, const DZOverlayPtr& sibling) {
  if (!overlay || !sibling) return;
  std::lock_guard lock(overlayLock_);
  if (contains(overlay)) return;
  std::size_t i;
  {
    std::lock_guard arrays(arraysLock_);
    i = indexOf(sibling);
  }
  // Taking the sibling's index moves the sibling up one slot, which places the new overlay below
  // it.
  if (i != kNotFound) insertOverlay(overlay, i);
}

void DZOverlayContainerView::exchangeOverlayAtIndex(std::size_t i, std::size_t j) {
  std::lock_guard lock(overlayLock_);
  // The bounds check and the swap happen under the lock the drawing
  // threads take, so no tile sees the arrays half-exchanged.
  std::lock_guard arrays(arraysLock_);
  // Out-of-range indices and i == j leave the order unchanged.
  if (i >= overlays_.size() || j >= overlays_.size() || i == j) return;
  std::swap(overlays_[i], overlays_[j]);
  std::swap(drawables_[i], drawables_[j]);
}

void DZOverlayContainerView::removeOverlay(const DZOverlayPtr& overlay) {
  if (!overlay) return;
  std::lock_guard lock(overlayLock_);
  bool waiting = false;
  {
    std::lock_guard arrays(arraysLock_);
    if (indexOf(overlay) == kNotFound) return;
  }
  // A waiting overlay yields a null drawable; it leaves the invalid set, and removeDrawable only
  // drops its slots.
  DZOverlayDrawablePtr drawable = drawableForOverlay(overlay, &waiting);
  if (waiting) invalidOverlays_.erase(overlay);
  removeDrawable(drawable, overlay);
}

void DZOverlayContainerView::removeOverlays(const std::vector<DZOverlayPtr>& overlays) {
  if (overlays.empty()) return;
  std::lock_guard lock(overlayLock_);
  // The overlay lock is held across the loop so no other overlay operation interleaves with the
  // batch.
  for (const auto& overlay : overlays) removeOverlay(overlay);
}

DZOverlayDrawablePtr DZOverlayContainerView::drawableForOverlay(const DZOverlayPtr& overlay, bool* waiting) const {
  if (waiting) *waiting = false;
  if (!overlay) return nullptr;
  std::lock_guard lock(arraysLock_);
  const std::size_t i = indexOf(overlay);
  if (i == kNotFound) return nullptr;
  // A null slot means the overlay is present but still waiting.
  if (waiting) *waiting = drawables_[i] == nullptr;
  return drawables_[i];
}

std::size_t DZOverlayContainerView::invalidOverlayCount() const {
  std::lock_guard lock(overlayLock_);
  return invalidOverlays_.size();
}

void DZOverlayContainerView::checkInvalidOverlays() {
  std::lock_guard lock(overlayLock_);
  if (invalidOverlays_.empty()) return;
  DZOverlayContainerViewDelegate* d = delegate();
  if (!d || !d->answersCreateDrawable()) return;
  std::vector<DZOverlayDrawablePtr> added;
  std::vector<DZOverlayPtr> fixed;
  // Overlays fixed here are erased after the loop, since erasing inside it would invalidate the
  // set's iterator.
  for (const auto& overlay : invalidOverlays_) {
    DZOverlayDrawablePtr drawable = d->createDrawableForOverlay(overlay);
    if (!drawable) continue;
    added.push_back(drawable);
    fixed.push_back(overlay);
    std::lock_guard arrays(arraysLock_);
    const std::size_t i = indexOf(overlay);
    if (i == kNotFound) continue;
    // Drops the null slot and puts the new drawable at the same index, which keeps the draw order.
    // The arrays lock is recursive, so the nested calls take it again without blocking.
    removeDrawable(nullptr, overlay);
    insertDrawable(drawable, overlay, i);
  }
  for (const auto& overlay : fixed) invalidOverlays_.erase(overlay);
  if (!added.empty()) d->overlayContainerAddedDrawables(added);
}

void DZOverlayContainerView::insertDrawable(const DZOverlayDrawablePtr& drawable, const DZOverlayPtr& overlay,
                                            std::size_t index) {
  {
    std::lock_guard arrays(arraysLock_);
    // Any index at or past the end, kNotFound included, appends.
    if (index >= overlays_.size()) {
      overlays_.push_back(overlay);
      drawables_.push_back(drawable);
    } else {
      overlays_.insert(overlays_.begin() + std::ptrdiff_t(index), overlay);
      drawables_.insert(drawables_.begin() + std::ptrdiff_t(index), drawable);
    }
  }
  if (!drawable) return;
  std::weak_ptr<ui::View> weak = sharedView();
  // On the main queue the render target is set first, so the redraw request for the overlay's
  // bounding rect reaches this canvas. If the view is gone by then, the drawable stays detached.
  platform::threads::DispatchQueue::main()->async([weak, drawable, overlay] {
    auto self = std::static_pointer_cast<DZOverlayContainerView>(weak.lock());
    if (!self) return;
    drawable->setRender(self.get());
    drawable->setNeedsDisplayInMapRect(overlay->boundingMapRect());
  });
}

void DZOverlayContainerView::removeDrawable(const DZOverlayDrawablePtr& drawable, const DZOverlayPtr& overlay) {
  {
    std::lock_guard arrays(arraysLock_);
    const std::size_t i = indexOf(overlay);
    if (i != kNotFound) {
      overlays_.erase(overlays_.begin() + std::ptrdiff_t(i));
      drawables_.erase(drawables_.begin() + std::ptrdiff_t(i));
    }
  }
  if (!drawable) return;
  // Pending tile loads stop at once, before the detach below runs.
  if (auto* tiles = dynamic_cast<DZTileOverlayDrawable*>(drawable.get())) tiles->cancelAllRequests();
  std::weak_ptr<ui::View> weak = sharedView();
  // On the main queue, the tiles under the overlay's bounding rect are invalidated first. The
  // drawable's own redraw then goes through the canvas while it is still attached, and only after
  // that is it detached.
  platform::threads::DispatchQueue::main()->async([weak, drawable, overlay] {
    if (auto self = std::static_pointer_cast<DZOverlayContainerView>(weak.lock())) {
      // getNeedsDisplayRectForMapRect ignores the zoom scale, so 1 is passed.
      self->tiledLayer().invalidateTilesInRect(self->getNeedsDisplayRectForMapRect(overlay->boundingMapRect(), 1));
    }
    drawable->setNeedsDisplayInMapRect(overlay->boundingMapRect());
    drawable->setRender(nullptr);
  });
}

void DZOverlayContainerView::setNeedsDisplayInMapRect(const DZMapRect& rect) {
  // Off the main run loop, the request is reposted to the main queue and re-enters this method
  // there.
  if (&platform::threads::RunLoop::current() != &platform::threads::RunLoop::main()) {
    std::weak_ptr<ui::View> weak = sharedView();
    platform::threads::DispatchQueue::main()->async([weak, rect] {
      if (auto self = std::static_pointer_cast<DZOverlayContainerView>(weak.lock())) self->setNeedsDisplayInMapRect(rect);
    });
    return;
  }
  DZOverlayContainerViewDelegate* d = delegate();
  // The delegate's current map zoom scale picks the level to redraw; without a delegate nothing is
  // invalidated.
  if (d) setNeedsDisplayInMapRect(rect, d->currentZoomScale());
}

void DZOverlayContainerView::setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) {
  if (&platform::threads::RunLoop::current() != &platform::threads::RunLoop::main()) {
    // A drawable asked from a drawing thread (a path made while a tile
    // draws): the layer is the main thread's.
    std::weak_ptr<ui::View> weak = sharedView();
    platform::threads::DispatchQueue::main()->async([weak, rect, zoomScale] {
      if (auto self = std::static_pointer_cast<DZOverlayContainerView>(weak.lock())) {
        self->setNeedsDisplayInMapRect(rect, zoomScale);
      }
    });
    return;
  }
  DZOverlayContainerViewDelegate* d = delegate();
  // Near-zero scales are dropped before they reach the division and the log below.
  if (!d || std::fabs(zoomScale) < 2.220446049250313e-16) return;
  // Only the level on screen is invalidated. Example: zoomScale 1/2^18 gives log2(2^18) = 18, so
  // asked = 20 - 18 = 2. A scroll zoom scale of 4 gives shown = 2, and the tiles are invalidated.
  const auto asked = static_cast<std::int16_t>(std::ceil(20 - std::log2(1 / zoomScale)));
  const auto shown = static_cast<std::int16_t>(std::ceil(std::log2(d->scrollZoomScale())));
  if (asked != shown) return;
  tiledLayer().invalidateTilesInRect(getNeedsDisplayRectForMapRect(rect, zoomScale));
}

g::Rect DZOverlayContainerView::getNeedsDisplayRectForMapRect(const DZMapRect& rect, double) const {
  if (!delegate()) return g::Rect{};
  // Map points become layer points when divided by 2^20; for example, a map x of 2097152 becomes
  // layer x 2. The zoom scale plays no part.
  return g::Rect{{rect.origin.x / kDZMapPointsPerLayerPoint, rect.origin.y / kDZMapPointsPerLayerPoint},
                 {rect.size.width / kDZMapPointsPerLayerPoint, rect.size.height / kDZMapPointsPerLayerPoint}};
}

void DZOverlayContainerView::drawTile(g::Context& context) {
  DZOverlayContainerViewDelegate* d = delegate();
  if (!d) return;
  const g::Rect clip = context.clipBoundingBox();
  const double width = canvasWidth_.load();
  // Empty clips and a canvas not yet laid out draw nothing; the negated tests also reject NaN.
  if (!(clip.size.width > 0) || !(width > 0)) return;
  if (useSnapshotRenderer()) {
    // Levels beyond the canvas's 0 ... 20 are drawn as the nearest one.
    drawSnapshotTile(context, clip, std::clamp(int(std::ceil(std::log2(d->scrollZoomScale()))), 0, 20), width);
    return;
  }
  // The tile's level comes from how many clip widths fit across the canvas. Example: canvas width
  // 4096 and clip width 1024 give a ratio of 4, so z = 2 and zoomScale = 1/2^18.
  const int z = int(std::trunc(std::log2(width / clip.size.width)));
  // The unsigned wrap accepts only z from 1 to 20: z = 0 becomes 65535, and negative values wrap
  // as well.
  if (static_cast<std::uint16_t>(z - 1) > 19) return;
  const double zoomScale = 1 / std::pow(2.0, 20 - z);
  // The arrays lock keeps the overlay order and the drawables fixed while this tile draws.
  std::lock_guard arrays(arraysLock_);
  for (const auto& drawable : drawables_) {
    if (drawable) renderOverlay(*drawable, context, zoomScale);
  }
}

void DZOverlayContainerView::drawSnapshotTile(g::Context& context, const g::Rect& clip, int z, double width) {
  // Example: width 4096 at z = 2 gives tiles 1024 wide, and a clip from x 1500 to 2600 covers
  // columns 1 and 2.
  const double tile = width / std::pow(2.0, z);
  const auto firstX = std::int64_t(std::floor(clip.origin.x / tile));
  const auto lastX = std::int64_t(std::floor((clip.origin.x + clip.size.width) / tile));
  const auto firstY = std::int64_t(std::floor(std::fabs(clip.origin.y / tile)));
  const auto lastY = std::int64_t(std::floor(std::fabs((clip.origin.y + clip.size.height) / tile)));
  const double zoomScale = 1 / std::pow(2.0, 20 - z);
  std::lock_guard arrays(arraysLock_);
  for (const auto& drawable : drawables_) {
    if (!drawable) continue;
    auto* tiles = dynamic_cast<DZTileOverlayDrawable*>(drawable.get());
    if (!tiles) {
      renderOverlay(*drawable, context, zoomScale);
      continue;
    }
    // A snapshot shows only the tiles already cached: nothing is fetched.
    const auto overlay = tiles->tileOverlay();
    if (!overlay || z < overlay->minimumZ() || z > overlay->maximumZ()) continue;
    // The context is made current for image drawing and its state is saved; both are undone after
    // the loop.
    g::pushCurrentContext(&context);
    context.saveGState();
    context.setBlendMode(g::BlendMode::Normal);
    context.setAlpha(drawable->alpha());
    context.setShouldAntialias(false);  // tiles meet without seams
    for (std::int64_t x = firstX; x <= lastX; ++x) {
      for (std::int64_t y = firstY; y <= lastY; ++y) {
        // The cache key carries the canvas's content scale, the scale at which tile overlays cache
        // their tiles.
        const g::Image image = overlay->cachedImageForTile({x, y, z, contentScaleFactor()});
        // A tile missing from the cache leaves a gap; each image fills its tile square at column
        // x, row y.
        if (!image.isNull()) context.drawImage(image, g::Rect{{tile * double(x), tile * double(y)}, {tile, tile}});
      }
    }
    context.restoreGState();
    g::popCurrentContext();
  }
}

void DZOverlayContainerView::renderOverlay(DZOverlayDrawable& drawable, g::Context& context, double zoomScale) {
  auto overlay = drawable.overlay();
  if (!overlay) return;
  context.saveGState();
  context.setAlpha(drawable.alpha());
  // After this scale, drawing coordinates are map points, so the clip read next is in map points
  // too.
  context.scaleCTM(1 / kDZMapPointsPerLayerPoint, 1 / kDZMapPointsPerLayerPoint);
  const g::Rect clip = context.clipBoundingBox();
  // mapRect is in absolute map points because it is taken before the translate below.
  const DZMapRect mapRect = DZMapRectMake(clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
  const DZMapRect bounds = overlay->boundingMapRect();
  // Moving the origin to the bounding rect's origin lets drawables draw in their own points,
  // relative to it.
  context.translateCTM(bounds.origin.x, bounds.origin.y);
  // Without the overlay's own test, the bounding rect grown by half the clip on every side is
  // used, so strokes just outside it still draw. Example: a clip 1000 wide grows the rect by 500
  // on the left and on the right.
  const bool visible = overlay->answersIntersectsMapRect()
                           ? overlay->intersectsMapRect(mapRect)
                           : DZMapRectIntersectsMapRect(
                                 DZMapRectInsetBy(bounds, -0.5 * mapRect.size.width, -0.5 * mapRect.size.height), mapRect);
  // The drawable may decline. Otherwise it paints itself, or the canvas fills and strokes its
  // path.
  if (visible && drawable.canDrawMapRect(mapRect, zoomScale)) {
    if (drawable.respondsToDrawMapRect()) {
      drawable.drawMapRect(mapRect, zoomScale, context);
    } else {
      drawable.drawPathInContext(context, zoomScale);
    }
  }
  context.restoreGState();
}

}  // namespace courier::map
