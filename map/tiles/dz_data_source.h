#pragma once

// DZDataSource: what the map's tiled layers ask for tile images. A source
// fetches a tile synchronously on the calling thread (a tile-drawing
// thread), consulting and filling the cache it is given. Every operation
// has a default, as every one is optional for a source. Implementations are
// safe to call from any thread.

#include <string>

#include "map/tiles/dz_tile.h"
#include "platform/graphics/image.h"

namespace courier::map {

class DZDataCacheProtocol;

struct DZLatitudeLongitudeBoundingBox {
  struct Corner {
    double latitude = 0;
    double longitude = 0;
  };
  Corner northEast;
  Corner southWest;
};

inline constexpr DZLatitudeLongitudeBoundingBox kDZWholeWorldBoundingBox{{90, 180}, {-90, -180}};

// A source's answer for one tile: an image; nothing (the fetch failed: ask
// again on the next redraw); or no tile at this place at all.
struct DZTileImage {
  platform::graphics::Image image;
  bool noTileHere = false;

  static DZTileImage none() { return {}; }
  static DZTileImage nothingHere() { return {{}, true}; }
  bool hasImage() const { return !image.isNull(); }
};

class DZDataSource {
 public:
  virtual ~DZDataSource() = default;

  virtual DZTileImage imageForTile(DZTile /*tile*/, DZDataCacheProtocol* /*cache*/) { return {}; }
  virtual bool tileSourceHasTile(DZTile /*tile*/) { return true; }
  virtual void cancelAllDownloads() {}
  virtual void didReceiveMemoryWarning() {}
  virtual float minZoom() const { return 0; }
  virtual void setMinZoom(float /*zoom*/) {}
  virtual float maxZoom() const { return 0; }
  virtual void setMaxZoom(float /*zoom*/) {}
  virtual unsigned tileSideLength() const { return 0; }
  virtual bool isCacheable() const { return false; }
  virtual void setCacheable(bool /*cacheable*/) {}
  virtual bool isOpaque() const { return false; }
  virtual void setOpaque(bool /*opaque*/) {}
  virtual DZLatitudeLongitudeBoundingBox latitudeLongitudeBoundingBox() const { return kDZWholeWorldBoundingBox; }
  // The name of the source's cache partition.
  virtual std::string uniqueCacheKey() const { return {}; }
  // Attribution text.
  virtual std::string sourceDescription() const { return {}; }
};

}  // namespace courier::map
