#pragma once

// DZCachedObject: one memory-cache entry (image, cache key, tile and the time
// it was stored or last used). Immutable apart from the timestamp, which
// touch() moves under the entry's own lock. Any thread.

#include <memory>
#include <mutex>
#include <string>

#include "map/tiles/dz_tile.h"
#include "platform/graphics/image.h"

namespace courier::map {

class DZCachedObject {
 public:
  static std::shared_ptr<DZCachedObject> cacheObject(platform::graphics::Image object, DZTile tile,
                                                     std::string cacheKey);
  DZCachedObject(platform::graphics::Image object, DZTile tile, std::string cacheKey);
  DZCachedObject(const DZCachedObject&) = delete;
  DZCachedObject& operator=(const DZCachedObject&) = delete;

  const platform::graphics::Image& cachedObject() const { return object_; }
  const std::string& cacheKey() const { return cacheKey_; }
  DZTile tile() const { return tile_; }
  // Seconds since 1970 (the platform's now, so the test clock drives it).
  double timestamp() const;
  void touch();
  // "<DZCachedObject: tile='x y zoom (hash)', cache key='key'>".
  std::string description() const;

 private:
  const platform::graphics::Image object_;
  const std::string cacheKey_;
  const DZTile tile_;
  mutable std::mutex mutex_;
  double timestamp_;
};

}  // namespace courier::map
