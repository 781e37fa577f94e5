#pragma once

// DZMemoryCache: a small in-memory tile cache with expiry and oldest-first
// eviction, keyed by DZTileHash. Every access is a barrier job on its own
// concurrent queue "duzezori.memoryCacheQueue" (lookups synchronous, changes
// asynchronous and in order), so a lookup always sees the adds before it.
// All operations: any thread. Not copyable.

#include <cstddef>
#include <memory>
#include <string>

#include "map/tiles/dz_data_cache_protocol.h"

namespace platform::threads {
class DispatchQueue;
}

namespace courier::map {

class DZMemoryCache : public DZDataCacheProtocol {
 public:
  static constexpr std::size_t kDefaultCapacity = 64;
  static constexpr double kDefaultExpiryPeriod = 300.0;

  // Capacity 0 becomes 64; a period below 1 second becomes 300.
  explicit DZMemoryCache(std::size_t capacity = kDefaultCapacity, double expiryPeriod = kDefaultExpiryPeriod);
  // Drops every entry in a last barrier job.
  ~DZMemoryCache() override;
  DZMemoryCache(const DZMemoryCache&) = delete;
  DZMemoryCache& operator=(const DZMemoryCache&) = delete;

  // A hit needs the same cache key and an age within the period; an entry
  // under the tile's hash that fails either is removed.
  platform::graphics::Image cachedImage(DZTile tile, const std::string& cacheKey) override;
  // Nothing without an image and a key. Makes space first, then stores.
  void addImage(const platform::graphics::Image& image, DZTile tile, const std::string& cacheKey) override;
  void removeTile(DZTile tile);
  // Evicts the oldest entries until fewer than capacity remain.
  void makeSpaceInCache();
  void removeAllCachedImages() override;
  void removeAllCachedImagesForCacheKey(const std::string& cacheKey) override;
  void didReceiveMemoryWarning() override;

  std::size_t capacity() const { return capacity_; }
  double period() const { return period_; }
  bool shouldRefreshCachedObject() const;
  void setShouldRefreshCachedObject(bool refresh);
  // Entries now held (a synchronous barrier job; for tests and tools).
  std::size_t count();

  struct Entries;

 private:
  const std::size_t capacity_;
  const double period_;
  std::shared_ptr<platform::threads::DispatchQueue> queue_;
  std::shared_ptr<Entries> entries_;
};

}  // namespace courier::map
