/*
 * Holds decoded tile images in memory, keyed by the 64-bit tile hash, with each entry tagged with
 * a cache key and a timestamp. All map access runs as barrier jobs on one concurrent dispatch
 * queue: lookups and count wait for their job, while changes are only queued. Each queued job
 * captures the shared Entries, so the map stays valid however long the job waits. Lookups drop
 * entries whose key differs or whose age exceeds the period, and adds first evict by oldest
 * timestamp.
 */
#include "map/tiles/dz_memory_cache.h"

#include <atomic>
#include <unordered_map>

#include "map/tiles/dz_cached_object.h"
#include "platform/base/time_source.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::graphics::Image;
using platform::threads::DispatchQueue;

// Touched only from barrier jobs of the cache's queue, apart from the flag.
struct DZMemoryCache::Entries {
  std::unordered_map<std::uint64_t, std::shared_ptr<DZCachedObject>> byHash;
  std::atomic<bool> refresh{true};
};

// Example: DZMemoryCache(0, 0.5) gets a capacity of 64 and a 300-second period.
DZMemoryCache::DZMemoryCache(std::size_t capacity, double expiryPeriod)
    : capacity_(capacity == 0 ? kDefaultCapacity : capacity),
      period_(expiryPeriod < 1.0 ? kDefaultExpiryPeriod : expiryPeriod),
      queue_(DispatchQueue::createConcurrent("duzezori.memoryCacheQueue")),
      entries_(std::make_shared<Entries>()) {}

DZMemoryCache::~DZMemoryCache() {
  queue_->syncBarrier([entries = entries_] { entries->byHash.clear(); });
}

bool DZMemoryCache::shouldRefreshCachedObject() const { return entries_->refresh.load(); }
void DZMemoryCache::setShouldRefreshCachedObject(bool refresh) { entries_->refresh.store(refresh); }

Image DZMemoryCache::cachedImage(DZTile tile, const std::string& cacheKey) {
  const std::uint64_t hash = DZTileHash(tile);
  Image hit;
  bool stale = false;
  // Capturing by reference holds because syncBarrier returns only after the job has run.
  queue_->syncBarrier([&] {
    auto it = entries_->byHash.find(hash);
    if (it == entries_->byHash.end()) return;
    DZCachedObject& entry = *it->second;
    if (entry.cacheKey() == cacheKey) {
      const double age = platform::base::currentTimeSince1970() - entry.timestamp();
      // With refresh on, a matching entry is touched even when it then turns out to be expired.
      if (entries_->refresh.load()) entry.touch();
      // Example: with a period of 300, a timestamp of 1000 and a current time of 1350, the age is
      // 350, so the entry is stale and a null image is returned.
      if (age <= period_) {
        hit = entry.cachedObject();
        return;
      }
    }
    stale = true;
  });
  // The removal is queued as its own barrier job after the lookup job has finished.
  if (stale) removeTile(tile);
  return hit;
}

void DZMemoryCache::addImage(const Image& image, DZTile tile, const std::string& cacheKey) {
  if (image.isNull() || cacheKey.empty()) return;
  // Queued before the store, so with 64 of 64 held one entry is evicted and the add brings the
  // count back to 64.
  makeSpaceInCache();
  queue_->asyncBarrier([entries = entries_, object = DZCachedObject::cacheObject(image, tile, cacheKey), tile] {
    entries->byHash[DZTileHash(tile)] = object;
  });
}

void DZMemoryCache::removeTile(DZTile tile) {
  queue_->asyncBarrier([entries = entries_, hash = DZTileHash(tile)] { entries->byHash.erase(hash); });
}

void DZMemoryCache::makeSpaceInCache() {
  queue_->asyncBarrier([entries = entries_, capacity = capacity_] {
    auto& map = entries->byHash;
    // Each pass scans every entry for the smallest timestamp, so evicting k entries costs k full
    // scans.
    while (!map.empty() && map.size() >= capacity) {
      auto oldest = map.begin();
      double oldestTime = oldest->second->timestamp();
      for (auto it = std::next(map.begin()); it != map.end(); ++it) {
        const double t = it->second->timestamp();
        if (t < oldestTime) {
          oldest = it;
          oldestTime = t;
        }
      }
      map.erase(oldest);  // stored under the hash of its own tile
    }
  });
}

void DZMemoryCache::removeAllCachedImages() {
  queue_->asyncBarrier([entries = entries_] { entries->byHash.clear(); });
}

void DZMemoryCache::removeAllCachedImagesForCacheKey(const std::string& cacheKey) {
  queue_->asyncBarrier([entries = entries_, cacheKey] {
    std::erase_if(entries->byHash, [&](const auto& item) { return item.second->cacheKey() == cacheKey; });
  });
}

void DZMemoryCache::didReceiveMemoryWarning() { removeAllCachedImages(); }

std::size_t DZMemoryCache::count() {
  std::size_t n = 0;
  queue_->syncBarrier([&] { n = entries_->byHash.size(); });
  return n;
}

}  // namespace courier::map
