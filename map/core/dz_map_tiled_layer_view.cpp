/*
 * A view whose tiled layer draws map tiles from a data source. The layer's draw callback works
 * only from a shared DrawingState. create, refreshFromMapView and setUseSnapshotRenderer copy into
 * it under its mutex, and drawTiles copies out of it under the same lock before drawing. In normal
 * mode each callback's clip is a single tile, whose zoom, column and row come from the clip's size
 * and position. In snapshot mode the layer draws synchronously, and the clip is covered by every
 * tile at the map's rounded-up zoom, fetched together.
 */
#include "map/core/dz_map_tiled_layer_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "map/core/dz_map_view.h"
#include "map/tiles/dz_data_cache_protocol.h"
#include "map/tiles/dz_data_source.h"
#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/threads/dispatch_group.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/layers/tiled_layer.h"

namespace courier::map {

namespace g = platform::graphics;

namespace {

// The tile redrawn with its zoom and column/row written on it.
g::Image decorated(const g::Image& image, int zoom, long long x, long long y) {
  // The copy is drawn at the source image's size and scale, so the decorated tile replaces it one
  // for one.
  g::Context context(image.size(), image.scale());
  const g::Rect whole{{0, 0}, image.size()};
  context.drawImage(image, whole);
  context.saveGState();
  context.setShadow({0, 0}, 5, g::kBlackColor);
  context.setStrokeColor(g::kWhiteColor);
  context.setLineWidth(2);
  context.strokeRect(whole);
  context.restoreGState();
  const g::Font font = g::Font::systemFont(22);
  const std::string first = "z " + std::to_string(zoom);
  const g::Size size = g::drawText(context, first, g::Point{5, 5}, font, g::kWhiteColor);
  // The second line starts 5 points below the first line's measured height.
  g::drawText(context, "(" + std::to_string(x) + ", " + std::to_string(y) + ")", g::Point{5, size.height + 10}, font,
              g::kWhiteColor);
  return context.makeImage();
}

// The tile as the source's own lookup would find it in the cache.
g::Image cachedTile(DZDataSource& source, DZDataCacheProtocol* cache, DZTile requested) {
  // An empty image tells the caller to fetch. That happens with no cache, an uncacheable source,
  // or a tile the source does not have.
  if (!cache || !source.isCacheable()) return {};
  const DZTile tile = DZTileNormalize(requested);
  if (!DZTileIsValid(tile) || !source.tileSourceHasTile(tile)) return {};
  return cache->cachedImage(tile, source.uniqueCacheKey());
}

// Every tile of a snapshot's clip: the cached ones at once, the others
// fetched side by side on the global queue. Each fetch is waited for through
// all of its tries (each bounded by the source's try time-out), as drawing
// the tile itself would: a tile that misses one try's time-out and comes on
// the next is in the picture.
std::vector<g::Image> snapshotTiles(const std::shared_ptr<DZDataSource>& source,
                                    const std::shared_ptr<DZDataCacheProtocol>& cache, const std::vector<DZTile>& tiles) {
  struct Fetched {
    std::mutex mutex;
    std::vector<g::Image> images;
  };
  // images is written only on this thread. fetched->images is written only by the tasks, under the
  // mutex. The two are merged after wait.
  std::vector<g::Image> images(tiles.size());
  auto fetched = std::make_shared<Fetched>();
  fetched->images.resize(tiles.size());
  auto group = platform::threads::DispatchGroup::create();
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    images[i] = cachedTile(*source, cache.get(), tiles[i]);
    if (!images[i].isNull()) continue;
    // The task captures shared pointers, so the source, cache and result buffer live as long as
    // the fetch. Each task writes only its own index.
    group->async(platform::threads::DispatchQueue::global(), [fetched, source, cache, tile = tiles[i], i] {
      g::Image image = source->imageForTile(tile, cache.get()).image;
      std::lock_guard lock(fetched->mutex);
      fetched->images[i] = std::move(image);
    });
  }
  // The drawing thread blocks here until every fetch has finished.
  group->wait();
  std::lock_guard lock(fetched->mutex);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (images[i].isNull()) images[i] = fetched->images[i];
  }
  return images;
}

}  // namespace

std::shared_ptr<DZMapTiledLayerView> DZMapTiledLayerView::create(const g::Rect& frame,
                                                                 const std::shared_ptr<DZMapView>& mapView,
                                                                 std::shared_ptr<DZDataSource> source) {
  auto view = View::create<DZMapTiledLayerView>(frame);
  view->setOpaque(false);
  view->source_ = source;
  {
    std::lock_guard lock(view->drawing_->mutex);
    view->drawing_->source = std::move(source);
    view->drawing_->boundsWidth = view->bounds().size.width;
  }
  // Without a map view there are 20 levels. Levels and bias are set equal.
  const unsigned levels = mapView ? static_cast<unsigned>(mapView->tileSourcesMaxZoom()) : 20u;
  view->tiledLayer().setLevelsOfDetail(static_cast<int>(levels));
  view->tiledLayer().setLevelsOfDetailBias(static_cast<int>(levels));
  // A weak capture keeps the layer's drawer from holding the state alive. After the view goes, the
  // drawer draws nothing.
  std::weak_ptr<DrawingState> weak = view->drawing_;
  view->tiledLayer().setTileDrawer([weak](g::Context& context) {
    if (auto state = weak.lock()) drawTiles(*state, context);
  });
  view->setMapView(mapView);
  return view;
}

DZMapTiledLayerView::~DZMapTiledLayerView() {
  // Clearing attached makes later draw callbacks return early. A draw that has already copied the
  // state keeps its own shared pointers.
  if (source_) source_->cancelAllDownloads();
  std::lock_guard lock(drawing_->mutex);
  drawing_->attached = false;
}

std::shared_ptr<platform::ui::Layer> DZMapTiledLayerView::makeLayer() {
  return platform::ui::Layer::create<platform::ui::TiledLayer>();
}

platform::ui::TiledLayer& DZMapTiledLayerView::tiledLayer() const {
  return static_cast<platform::ui::TiledLayer&>(*layer());
}

void DZMapTiledLayerView::setMapView(const std::shared_ptr<DZMapView>& mapView) {
  mapView_ = mapView;
  refreshFromMapView();
}

void DZMapTiledLayerView::refreshFromMapView() {
  auto mapView = mapView_.lock();
  std::lock_guard lock(drawing_->mutex);
  // Losing the map view detaches drawing, so drawTiles stops before touching the source.
  drawing_->attached = mapView != nullptr;
  drawing_->cache = mapView ? mapView->dataCache() : nullptr;
  drawing_->debugTiles = mapView && mapView->debugTiles();
  drawing_->zoomLevel = mapView ? mapView->zoomLevel() : 0;
  drawing_->boundsWidth = bounds().size.width;
}

bool DZMapTiledLayerView::useSnapshotRenderer() const {
  std::lock_guard lock(drawing_->mutex);
  return drawing_->snapshot;
}

void DZMapTiledLayerView::setUseSnapshotRenderer(bool value) {
  // The state is refreshed first, so snapshot draws use the map's current zoom level.
  refreshFromMapView();
  {
    std::lock_guard lock(drawing_->mutex);
    drawing_->snapshot = value;
  }
  tiledLayer().setDrawsSynchronously(value);
}

void DZMapTiledLayerView::reload() {
  // The old contents are cleared before the tiles are invalidated, so nothing stale shows while
  // they redraw.
  layer()->setContents({});
  tiledLayer().invalidateTiles();
}

void DZMapTiledLayerView::drawTiles(const DrawingState& state, g::Context& context) {
  std::shared_ptr<DZDataSource> source;
  std::shared_ptr<DZDataCacheProtocol> cache;
  bool debug, snapshot;
  double zoomLevel, B;
  {
    std::lock_guard lock(state.mutex);
    if (!state.attached || !state.source) return;
    source = state.source;
    cache = state.cache;
    debug = state.debugTiles;
    snapshot = state.snapshot;
    zoomLevel = state.zoomLevel;
    B = state.boundsWidth;
  }
  const g::Rect clip = context.clipBoundingBox();
  if (!(clip.size.width > 0 && clip.size.height > 0)) return;
  if (!snapshot) {
    // With bounds width 1024 and a clip 256 wide at x 512, log2(4) gives zoom 2 and 512 / 256
    // gives column 2. The row is found the same way using fabs of y.
    const int zoom = static_cast<int>(std::log2(B / clip.size.width));
    const long long x = static_cast<long long>(std::floor(clip.origin.x / clip.size.width));
    const long long y = static_cast<long long>(std::floor(std::fabs(clip.origin.y / clip.size.height)));
    // A zoom outside the source's range draws nothing. The clip stays transparent because the view
    // is not opaque.
    if (static_cast<float>(zoom) < source->minZoom() || static_cast<float>(zoom) > source->maxZoom()) return;
    if (x < 0 || y < 0) return;
    DZTileImage tile = source->imageForTile(
        DZTileMake(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::int16_t>(zoom)),
        cache.get());
    if (!tile.hasImage()) return;
    g::Image image = debug ? decorated(tile.image, zoom, x, y) : tile.image;
    // Our contexts are not flipped: the tile is drawn upright as it comes.
    context.drawImage(image, clip);
    return;
  }
  // Zoom 3.2 rounds up to 4, so tiles are never coarser than the view.
  const int zoom = static_cast<int>(std::ceil(static_cast<float>(zoomLevel)));
  if (static_cast<float>(zoom) < source->minZoom() || static_cast<float>(zoom) > source->maxZoom()) return;
  // Bounds 1024 at zoom 4 give 64-point tiles.
  const double side = B / std::ldexp(1.0, zoom);
  const long long x0 = static_cast<long long>(std::floor(clip.origin.x / side));
  // The right edge uses floor, so an edge on a tile boundary adds one more column. Clip x 0, width
  // 128, side 64 gives columns 0 through 2.
  const long long x1 = static_cast<long long>(std::floor((clip.origin.x + clip.size.width) / side));
  const long long y0 = static_cast<long long>(std::floor(std::fabs(clip.origin.y / side)));
  const long long y1 = static_cast<long long>(std::floor(std::fabs((clip.origin.y + clip.size.height) / side)));
  std::vector<DZTile> tiles;
  std::vector<g::Rect> places;
  // Columns and rows before 0 are skipped.
  for (long long column = std::max(0LL, x0); column <= x1; ++column) {
    for (long long row = std::max(0LL, y0); row <= y1; ++row) {
      tiles.push_back(DZTileMake(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row),
                                 static_cast<std::int16_t>(zoom)));
      // Each tile's place is its column and row times side, in the context's own coordinates.
      places.push_back(g::Rect{{column * side, row * side}, {side, side}});
    }
  }
  const std::vector<g::Image> images = snapshotTiles(source, cache, tiles);
  // Edges without antialiasing, as the tiled layer draws its tiles: no seams.
  context.saveGState();
  // Antialiasing is off only between save and restore, so later drawing in this context keeps the
  // caller's setting.
  context.setShouldAntialias(false);
  for (std::size_t i = 0; i < images.size(); ++i) {
    // A tile whose fetch returned no image is left blank, and the rest of the snapshot still
    // draws.
    if (!images[i].isNull()) context.drawImage(images[i], places[i]);
  }
  context.restoreGState();
}

}  // namespace courier::map
