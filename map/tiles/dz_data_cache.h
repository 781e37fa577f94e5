#pragma once

// DZDataCache: the map's chained tile cache. A memory cache (64 tiles, 300 s
// since last use) sits in front of an ordered list of further caches (one
// DZDiskCache by default); a hit further down is promoted to memory. Live
// traffic tiles (key kDZTrafficCacheKey) use a memory cache of their own
// (64 tiles, 180 s since stored) and never reach the disk.
//
// Lock order: the data-cache queue "duzezori.dataCacheQueue" is held while
// the further caches run their own jobs. Lookups run side by side (the
// drawing threads decode tiles in parallel); everything else is a barrier. All
// operations: any thread (the tile-drawing threads share one instance).
// Not copyable.

#include <memory>
#include <string>
#include <vector>

#include "map/tiles/dz_data_cache_protocol.h"

namespace platform::threads {
class DispatchQueue;
}

namespace courier::map {

class DZMemoryCache;

inline constexpr const char* kDZTrafficCacheKey = "DuzeZoriMapDataTraffic";

class DZDataCache : public DZDataCacheProtocol {
 public:
  // `expiryPeriod` is recorded only; the two memory caches keep their own.
  // `cachesDirectory` roots the disk cache (empty: the application's caches
  // folder).
  explicit DZDataCache(double expiryPeriod = 0, const std::string& cachesDirectory = {});
  ~DZDataCache() override;
  DZDataCache(const DZDataCache&) = delete;
  DZDataCache& operator=(const DZDataCache&) = delete;

  platform::graphics::Image cachedImage(DZTile tile, const std::string& cacheKey) override;
  void addImage(const platform::graphics::Image& image, DZTile tile, const std::string& cacheKey) override;
  void didReceiveMemoryWarning() override;
  void removeAllCachedImages() override;
  void removeAllCachedImagesForCacheKey(const std::string& cacheKey) override;

  // Both change the list in an asynchronous barrier job; an index at or past
  // the end appends.
  void addCache(std::shared_ptr<DZDataCacheProtocol> cache);
  void insertCache(std::shared_ptr<DZDataCacheProtocol> cache, std::size_t index);
  // A copy of the further caches, in order.
  std::vector<std::shared_ptr<DZDataCacheProtocol>> tileCaches() const;

  double expiryPeriod() const { return expiryPeriod_; }
  DZMemoryCache& memoryCache() { return *memoryCache_; }
  DZMemoryCache& trafficCache() { return *trafficCache_; }

  // "<hash>-<key>".
  static std::string tileKey(DZTile tile, const std::string& cacheKey);

  struct Caches;

 private:
  const double expiryPeriod_;
  std::shared_ptr<platform::threads::DispatchQueue> queue_;
  std::shared_ptr<DZMemoryCache> memoryCache_;
  std::shared_ptr<DZMemoryCache> trafficCache_;
  std::shared_ptr<Caches> caches_;  // touched only in barrier jobs of queue_
};

}  // namespace courier::map
