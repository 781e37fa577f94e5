#pragma once

// The tile overlay's drawables: DZTileOverlayRenderer and its view-based
// twin DZTileOverlayView, identical in behaviour. Each draws, for the tile
// the canvas asks for, the cached tile image or, while that loads, the
// stretched quarter of its cached parent; a missing tile is queued once on
// the drawable's own request manager (its "DZNetworkLoad" thread), and a
// loaded one asks the canvas, on the main queue, to redraw that tile.
//
// Threads: drawing on the canvas's tile threads, loads on the load thread,
// redraw requests on the main queue. The loading set has its own lock.
// Destroying a drawable cancels its requests and waits for a load in flight.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "map/overlays/dz_overlay_renderer.h"
#include "map/overlays/dz_overlay_view.h"
#include "map/tiles/dz_tile_overlay.h"

namespace courier::map {

// What the canvas asks of a tile overlay's drawable beyond drawing.
class DZTileOverlayDrawable {
 public:
  virtual ~DZTileOverlayDrawable() = default;
  virtual std::shared_ptr<DZTileOverlay> tileOverlay() const = 0;
  // Cancels everything waiting and stops the loads for good.
  virtual void cancelAllRequests() = 0;
};

// The loading set and request manager of one drawable, and its drawing.
class DZTileOverlayTiles {
 public:
  explicit DZTileOverlayTiles(DZOverlayDrawable& owner);
  ~DZTileOverlayTiles();
  DZTileOverlayTiles(const DZTileOverlayTiles&) = delete;
  DZTileOverlayTiles& operator=(const DZTileOverlayTiles&) = delete;

  void draw(const std::shared_ptr<DZTileOverlay>& overlay, double contentScaleFactor, const DZMapRect& mapRect, double zoomScale,
            platform::graphics::Context& context);
  void cancelAllRequests() { manager_->cancelAllOperations(); }
  bool isLoading(const std::string& key) const;
  DZTileOverlayRequestManager& requestManager() { return *manager_; }

 private:
  struct Loading {
    std::mutex mutex;
    std::unordered_set<std::string> keys;
    std::mutex ownerMutex;
    DZOverlayDrawable* owner = nullptr;  // cleared when the drawable goes
  };
  void queue(const std::shared_ptr<DZTileOverlay>& overlay, const DZTileOverlayPath& path, const std::string& key, const DZMapRect& mapRect,
             double zoomScale);

  std::shared_ptr<Loading> loading_ = std::make_shared<Loading>();
  std::unique_ptr<DZTileOverlayRequestManager> manager_ = std::make_unique<DZTileOverlayRequestManager>();
};

template <class Base>
class DZTileOverlayDrawing : public Base, public DZTileOverlayDrawable {
 public:
  using Base::Base;
  std::shared_ptr<DZTileOverlay> tileOverlay() const override {
    return std::static_pointer_cast<DZTileOverlay>(this->overlay());
  }
  bool respondsToDrawMapRect() const override { return true; }
  void drawMapRect(const DZMapRect& rect, double zoomScale, platform::graphics::Context& context) override {
    if (auto overlay = tileOverlay()) tiles_.draw(overlay, this->contentScaleFactor(), rect, zoomScale, context);
  }
  void cancelAllRequests() override { tiles_.cancelAllRequests(); }
  // Empties the overlay's tile cache and redraws.
  void reloadData() {
    if (auto overlay = tileOverlay()) overlay->removeAllImages();
    this->setNeedsDisplay();
  }
  bool isLoading(const std::string& key) const { return tiles_.isLoading(key); }
  DZTileOverlayRequestManager& requestManager() { return tiles_.requestManager(); }

 private:
  DZTileOverlayTiles tiles_{*this};
};

class DZTileOverlayRenderer : public DZTileOverlayDrawing<DZOverlayRenderer> {
 public:
  explicit DZTileOverlayRenderer(std::shared_ptr<DZTileOverlay> overlay) : DZTileOverlayDrawing(std::move(overlay)) {}
};

class DZTileOverlayView : public DZTileOverlayDrawing<DZOverlayView> {
 public:
  void initWithTileOverlay(std::shared_ptr<DZTileOverlay> overlay) { initWithOverlay(std::move(overlay)); }
};

}  // namespace courier::map
