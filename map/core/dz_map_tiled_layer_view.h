#pragma once

// DZMapTiledLayerView: one tile source drawn by a tiled layer. Its tiles are
// fetched synchronously from the source, through the map's data cache, on
// the tiled layer's drawing threads. The map view detaches it (setMapView
// nullptr) before dropping or rebuilding it: a draw that starts after that
// draws nothing. While the map takes a snapshot it draws every tile of one
// zoom level synchronously: the cached ones at once, the rest fetched side by
// side, each waited for through all of the source's tries. Main thread,
// apart from the drawing.

#include <memory>
#include <mutex>

#include "platform/ui/views/view.h"

namespace platform::ui {
class TiledLayer;
}

namespace courier::map {

class DZDataCacheProtocol;
class DZDataSource;
class DZMapView;

class DZMapTiledLayerView : public platform::ui::View {
 public:
  static std::shared_ptr<DZMapTiledLayerView> create(const platform::graphics::Rect& frame,
                                                     const std::shared_ptr<DZMapView>& mapView,
                                                     std::shared_ptr<DZDataSource> source);
  ~DZMapTiledLayerView() override;

  std::shared_ptr<platform::ui::Layer> makeLayer() override;
  platform::ui::TiledLayer& tiledLayer() const;

  const std::shared_ptr<DZDataSource>& dataSource() const { return source_; }
  std::shared_ptr<DZMapView> mapView() const { return mapView_.lock(); }
  // Detaches (nullptr) or attaches the view; it takes the map's data cache
  // and debug switch.
  void setMapView(const std::shared_ptr<DZMapView>& mapView);
  bool useSnapshotRenderer() const;
  void setUseSnapshotRenderer(bool value);
  // Copies the map's debug switch and data cache for the drawing threads.
  void refreshFromMapView();
  // Drops every drawn tile and draws again.
  void reload();

  // What the drawing threads read, copied from the map view on the main
  // thread (they never touch the views).
  struct DrawingState {
    mutable std::mutex mutex;
    std::shared_ptr<DZDataSource> source;
    std::shared_ptr<DZDataCacheProtocol> cache;
    bool attached = false;
    bool debugTiles = false;
    bool snapshot = false;
    double zoomLevel = 0;
    double boundsWidth = 256;
  };
  // Draws the tiles of `context`'s clip (see the drawing of the tiled map).
  static void drawTiles(const DrawingState& state, platform::graphics::Context& context);

 private:
  std::shared_ptr<DZDataSource> source_;
  std::weak_ptr<DZMapView> mapView_;
  std::shared_ptr<DrawingState> drawing_ = std::make_shared<DrawingState>();
};

}  // namespace courier::map
