// TiledLayer: a layer whose picture is drawn in square tiles on a pool of
// background threads, at the level of detail the on-screen scale asks for.
//
// While the layer is composited it shows, for the area on screen, every tile
// it already has from lower levels and then those of the wanted level over
// them, and asks the pool for the wanted tiles still missing. A drawn tile is
// handed to the main run loop; it is kept only when the layer is still in a
// tree and was not invalidated meanwhile, and then a display pass is
// scheduled. A draw may block (on the network) for seconds: the others go on.
//
// Level L shows the layer at 2^L: a tile of tileSize pixels covers
// tileSize / (contentsScale * 2^L) points of the layer. Levels run from
// levelsOfDetailBias - levelsOfDetail + 1 up to levelsOfDetailBias.
//
// Main thread only, except the drawer, which runs on a drawing thread (it
// must not touch views or layers) and drainPendingTiles' waiting.
#pragma once

#include <functional>
#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/ui/layers/layer.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {

class TiledLayer : public Layer {
 public:
  // Draws one tile. Drawing in the layer's own coordinates lands in the tile;
  // the context's clip bounding box is the tile's rect in the layer. Called on
  // a drawing thread, several at once; also on the main thread while the
  // layer draws synchronously.
  using TileDrawer = std::function<void(graphics::Context& context)>;

  TiledLayer();
  ~TiledLayer() override;

  // An empty drawer draws nothing; a new drawer does not clear tiles drawn.
  void setTileDrawer(TileDrawer drawer);

  // Pixels per tile side (256 x 256 by default).
  graphics::Size tileSize() const;
  void setTileSize(graphics::Size size);
  int levelsOfDetail() const;
  void setLevelsOfDetail(int levels);
  int levelsOfDetailBias() const;
  void setLevelsOfDetailBias(int bias);

  // Drops every tile (or those meeting `rect`, layer coordinates) and draws
  // them again when next shown. Draws under way are dropped when they end.
  void invalidateTiles();
  void invalidateTilesInRect(const graphics::Rect& rect);

  // While set, compositing calls the drawer at once on the calling thread
  // with the whole area shown (snapshots); no tiles are kept or asked for.
  bool drawsSynchronously() const;
  void setDrawsSynchronously(bool value);

  // Tiles held now (tests).
  std::size_t tileCount() const;
  // The level compositing at `pixelsPerPoint` on-screen pixels per layer
  // point would ask for.
  int levelForScale(double pixelsPerPoint) const;

  // Waits until no tile draw of any tiled layer is under way and the main run
  // loop has taken their results (real time, at most `seconds`); true when
  // everything settled. For tests: composite, drain, composite again. Main
  // thread.
  static bool drainPendingTiles(double seconds = 30);

  void display() override;  // tiles are drawn by the pool, not here
  void compositeContents(graphics::Context& context) const override;
  // Tiles arrive and go without a property changing.
  bool compositesChangingContents() const override { return true; }
  // True where every tile shown there now is opaque in every pixel.
  bool compositedContentsCover(const graphics::Rect& rect, double pixelsPerPoint) const override;
  std::shared_ptr<Layer> makeLayerOfSameClass() const override;
  void initWithLayer(const Layer& other) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::ui
