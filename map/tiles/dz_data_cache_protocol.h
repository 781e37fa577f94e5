#pragma once

// DZDataCacheProtocol: what a tile cache answers. The cache key is the
// source's uniqueCacheKey and partitions the caches by source. Lookups give a
// null image on a miss. Implementations are safe to call from any thread
// (the tile-drawing threads share them).

#include <string>

#include "map/tiles/dz_tile.h"
#include "platform/graphics/image.h"

namespace courier::map {

class DZDataCacheProtocol {
 public:
  virtual ~DZDataCacheProtocol() = default;

  virtual platform::graphics::Image cachedImage(DZTile tile, const std::string& cacheKey) = 0;
  virtual void didReceiveMemoryWarning() = 0;

  // Optional operations: a cache that does not store or forget does nothing.
  virtual void addImage(const platform::graphics::Image& /*image*/, DZTile /*tile*/,
                        const std::string& /*cacheKey*/) {}
  virtual void removeAllCachedImages() {}
  virtual void removeAllCachedImagesForCacheKey(const std::string& /*cacheKey*/) {}
};

}  // namespace courier::map
