/*
 * Memory-cache entry whose image, key and tile are fixed at construction, while its timestamp
 * starts at creation time and is moved forward by touch(). The mutex guards only that timestamp,
 * so threads reading and touching the same entry each see a whole value. cacheObject wraps
 * construction in a shared_ptr.
 */
#include "map/tiles/dz_cached_object.h"

#include "platform/base/time_source.h"

namespace courier::map {

std::shared_ptr<DZCachedObject> DZCachedObject::cacheObject(platform::graphics::Image object, DZTile tile,
                                                            std::string cacheKey) {
  return std::make_shared<DZCachedObject>(std::move(object), tile, std::move(cacheKey));
}

DZCachedObject::DZCachedObject(platform::graphics::Image object, DZTile tile, std::string cacheKey)
    : object_(std::move(object)),
      cacheKey_(std::move(cacheKey)),
      tile_(tile),
      timestamp_(platform::base::currentTimeSince1970()) {}

double DZCachedObject::timestamp() const {
  std::lock_guard lock(mutex_);
  return timestamp_;
}

void DZCachedObject::touch() {
  std::lock_guard lock(mutex_);
  timestamp_ = platform::base::currentTimeSince1970();
}

std::string DZCachedObject::description() const {
  // Reads only const members, so it takes no lock; for tile 3, 5 at zoom 4 with key "roads" it
  // gives "<DZCachedObject: tile='3 5 4 (hash)', cache key='roads'>".
  return "<DZCachedObject: tile='" + std::to_string(tile_.x) + " " + std::to_string(tile_.y) + " " +
         std::to_string(tile_.zoom) + " (" + std::to_string(DZTileHash(tile_)) + ")', cache key='" + cacheKey_ +
         "'>";
}

}  // namespace courier::map
