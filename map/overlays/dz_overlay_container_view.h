#pragma once

// DZOverlayContainerView: the one canvas on which every overlay of a map
// view is drawn, in order, each by its drawable, into one tiled layer (up
// to 20 levels of detail, drawn tile by tile on background threads; layer
// coordinates are map points / 2^20). An overlay whose delegate gives no
// drawable waits (a null slot) until checkInvalidOverlays finds one.
//
// Threads: the overlay operations may come from any thread; drawables are
// attached and detached on the main queue; tiles draw on the tiled layer's
// threads. Locks, where nested: the overlay lock, then the arrays lock
// (which every drawing pass, reorder, presence and bounds check takes). The
// delegate (the map view) is held without ownership.

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "map/overlays/dz_overlay.h"
#include "map/overlays/dz_overlay_renderer.h"
#include "platform/ui/layers/tiled_layer.h"
#include "platform/ui/views/view.h"

namespace courier::map {

using DZOverlayPtr = std::shared_ptr<DZOverlay>;
using DZOverlayDrawablePtr = std::shared_ptr<DZOverlayDrawable>;

class DZOverlayContainerViewDelegate {
 public:
  virtual ~DZOverlayContainerViewDelegate() = default;
  // Without it no overlay is ever added.
  virtual bool answersCreateDrawable() const { return true; }
  virtual DZOverlayDrawablePtr createDrawableForOverlay(const DZOverlayPtr& overlay) = 0;
  virtual void overlayContainerAddedDrawables(const std::vector<DZOverlayDrawablePtr>& /*drawables*/) {}
  // The scroll view's zoom scale (2^zoomLevel) and the map's (points per map point).
  virtual double scrollZoomScale() const = 0;
  virtual double currentZoomScale() const = 0;
};

inline constexpr int kDZOverlayLevelsOfDetail = 20;
inline constexpr double kDZOverlayTileSide = 256;
inline constexpr double kDZMapPointsPerLayerPoint = 1048576;  // 2^20

class DZOverlayContainerView : public platform::ui::View, public DZOverlayRenderTarget {
 public:
  ~DZOverlayContainerView() override;
  void initWithFrame(const platform::graphics::Rect& frame) override;
  std::shared_ptr<platform::ui::Layer> makeLayer() override;
  platform::ui::TiledLayer& tiledLayer() const;
  void layoutSubviews() override;

  void setDelegate(DZOverlayContainerViewDelegate* delegate) { delegate_.store(delegate); }
  DZOverlayContainerViewDelegate* delegate() const { return delegate_.load(); }

  std::vector<DZOverlayPtr> overlayArray() const;
  void addOverlay(const DZOverlayPtr& overlay);
  void addOverlays(const std::vector<DZOverlayPtr>& overlays);
  // An index beyond the end appends.
  void insertOverlay(const DZOverlayPtr& overlay, std::size_t index);
  void insertOverlayAbove(const DZOverlayPtr& overlay, const DZOverlayPtr& sibling);
  void insertOverlayBelow(const DZOverlayPtr& overlay, const DZOverlayPtr& sibling);
  void exchangeOverlayAtIndex(std::size_t i, std::size_t j);
  void removeOverlay(const DZOverlayPtr& overlay);
  void removeOverlays(const std::vector<DZOverlayPtr>& overlays);
  // Null for an absent overlay and for one still waiting for its drawable
  // (`waiting` tells which).
  DZOverlayDrawablePtr drawableForOverlay(const DZOverlayPtr& overlay, bool* waiting = nullptr) const;
  void checkInvalidOverlays();
  std::size_t invalidOverlayCount() const;

  // DZOverlayRenderTarget: redraws only for the zoom level shown; asked from
  // another thread, the request is carried to the main thread.
  void setNeedsDisplayInMapRect(const DZMapRect& rect) override;
  void setNeedsDisplayInMapRect(const DZMapRect& rect, double zoomScale) override;
  // The canvas's scale (the screen's unless set): tile overlays ask for and
  // cache tiles of that scale. Any thread.
  double contentScaleFactor() const override { return contentScale_.load(); }
  // Also resizes the layer's tiles to 256 points of the new scale. Main thread.
  void setContentScaleFactor(double scale);
  platform::graphics::Rect getNeedsDisplayRectForMapRect(const DZMapRect& rect, double zoomScale) const;

  bool useSnapshotRenderer() const { return useSnapshotRenderer_.load(); }
  void setUseSnapshotRenderer(bool value) { useSnapshotRenderer_.store(value); }

  // One tile (the layer's drawer; public for tests).
  void drawTile(platform::graphics::Context& context);
  static void renderOverlay(DZOverlayDrawable& drawable, platform::graphics::Context& context, double zoomScale);

 private:
  // Snapshot mode at level z: tile overlays show their cached tiles only.
  void drawSnapshotTile(platform::graphics::Context& context, const platform::graphics::Rect& clip, int z, double width);
  void insertDrawable(const DZOverlayDrawablePtr& drawable, const DZOverlayPtr& overlay, std::size_t index);
  void removeDrawable(const DZOverlayDrawablePtr& drawable, const DZOverlayPtr& overlay);
  std::size_t indexOf(const DZOverlayPtr& overlay) const;  // arrays lock held; npos when absent
  bool contains(const DZOverlayPtr& overlay) const;

  mutable std::recursive_mutex overlayLock_;
  mutable std::recursive_mutex arraysLock_;
  std::vector<DZOverlayPtr> overlays_;
  std::vector<DZOverlayDrawablePtr> drawables_;  // parallel; null while waiting
  std::unordered_set<DZOverlayPtr> invalidOverlays_;
  std::atomic<bool> useSnapshotRenderer_{false};
  std::atomic<double> canvasWidth_{0};
  std::atomic<double> contentScale_{1};
  std::atomic<DZOverlayContainerViewDelegate*> delegate_{nullptr};
};

}  // namespace courier::map
