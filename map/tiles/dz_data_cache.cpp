/*
 * Front for tile caching. Tiles under kDZTrafficCacheKey live only in their own memory cache.
 * Other tiles live in a general memory cache backed by an ordered list of further caches, with a
 * disk cache added first. A concurrent queue guards that list: lookups use plain sync so they
 * overlap each other, while writes, clears, list changes and copies run as barriers. A lookup that
 * misses memory walks the list in order and copies the first hit into memory.
 */
#include "map/tiles/dz_data_cache.h"

#include "map/tiles/dz_disk_cache.h"
#include "map/tiles/dz_memory_cache.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::graphics::Image;

struct DZDataCache::Caches {
  std::vector<std::shared_ptr<DZDataCacheProtocol>> list;
};

namespace {
// Both memory caches hold 64 entries; the traffic cache gets the shorter second argument, 180
// instead of 300.
constexpr std::size_t kTileCacheCapacity = 64;
constexpr double kMemoryExpiry = 300.0;
constexpr double kTrafficExpiry = 180.0;
}  // namespace

DZDataCache::DZDataCache(double expiryPeriod, const std::string& cachesDirectory)
    : expiryPeriod_(expiryPeriod),
      queue_(platform::threads::DispatchQueue::createConcurrent("duzezori.dataCacheQueue")),
      memoryCache_(std::make_shared<DZMemoryCache>(kTileCacheCapacity, kMemoryExpiry)),
      trafficCache_(std::make_shared<DZMemoryCache>(kTileCacheCapacity, kTrafficExpiry)),
      caches_(std::make_shared<Caches>()) {
  trafficCache_->setShouldRefreshCachedObject(false);
  // An empty directory selects DZDiskCache's default constructor; the add is an async barrier, so
  // queue operations submitted later run after it.
  addCache(cachesDirectory.empty() ? std::make_shared<DZDiskCache>()
                                   : std::make_shared<DZDiskCache>(cachesDirectory));
}

DZDataCache::~DZDataCache() {
  // The barrier waits for work already queued, such as a pending insertCache, before the list is
  // cleared.
  queue_->syncBarrier([caches = caches_] { caches->list.clear(); });
}

Image DZDataCache::cachedImage(DZTile tile, const std::string& cacheKey) {
  // An invalid tile returns a null image without consulting any cache.
  if (!DZTileIsValid(tile)) return {};
  // Traffic tiles never reach the general memory cache or the list.
  if (cacheKey == kDZTrafficCacheKey) return trafficCache_->cachedImage(tile, cacheKey);
  Image image = memoryCache_->cachedImage(tile, cacheKey);
  if (!image.isNull()) return image;
  // Not a barrier: the drawing threads read and decode side by side; the
  // list changes, and every write, only in barriers, which lookups never overlap.
  queue_->sync([&] {
    for (const auto& cache : caches_->list) {
      image = cache->cachedImage(tile, cacheKey);
      if (!image.isNull()) {
        // Promoting the hit means the next lookup of the same tile stops at memory.
        memoryCache_->addImage(image, tile, cacheKey);
        return;
      }
    }
  });
  return image;
}

void DZDataCache::addImage(const Image& image, DZTile tile, const std::string& cacheKey) {
  // Null images, empty keys and invalid tiles are ignored.
  if (image.isNull() || cacheKey.empty() || !DZTileIsValid(tile)) return;
  if (cacheKey == kDZTrafficCacheKey) {
    trafficCache_->addImage(image, tile, cacheKey);
    return;
  }
  memoryCache_->addImage(image, tile, cacheKey);
  // Writes to memory first, then to every list cache inside one barrier, so no lookup sees a write
  // half-done across the list.
  queue_->syncBarrier([&] {
    for (const auto& cache : caches_->list) cache->addImage(image, tile, cacheKey);
  });
}

void DZDataCache::didReceiveMemoryWarning() {
  memoryCache_->didReceiveMemoryWarning();
  trafficCache_->didReceiveMemoryWarning();
  queue_->syncBarrier([&] {
    for (const auto& cache : caches_->list) cache->didReceiveMemoryWarning();
  });
}

void DZDataCache::removeAllCachedImages() {
  memoryCache_->removeAllCachedImages();
  trafficCache_->removeAllCachedImages();
  queue_->syncBarrier([&] {
    for (const auto& cache : caches_->list) cache->removeAllCachedImages();
  });
}

void DZDataCache::removeAllCachedImagesForCacheKey(const std::string& cacheKey) {
  memoryCache_->removeAllCachedImagesForCacheKey(cacheKey);
  trafficCache_->removeAllCachedImagesForCacheKey(cacheKey);
  queue_->syncBarrier([&] {
    for (const auto& cache : caches_->list) cache->removeAllCachedImagesForCacheKey(cacheKey);
  });
}

void DZDataCache::addCache(std::shared_ptr<DZDataCacheProtocol> cache) {
  // The index -1 converted to size_t exceeds any list size, so insertCache appends.
  insertCache(std::move(cache), static_cast<std::size_t>(-1));
}

void DZDataCache::insertCache(std::shared_ptr<DZDataCacheProtocol> cache, std::size_t index) {
  if (!cache) return;
  // Returns before the insert happens; a null cache is dropped, and an index past the end appends.
  queue_->asyncBarrier([caches = caches_, cache = std::move(cache), index] {
    auto& list = caches->list;
    list.insert(index < list.size() ? list.begin() + static_cast<std::ptrdiff_t>(index) : list.end(), cache);
  });
}

std::vector<std::shared_ptr<DZDataCacheProtocol>> DZDataCache::tileCaches() const {
  std::vector<std::shared_ptr<DZDataCacheProtocol>> copy;
  // Copying inside a barrier gives a consistent snapshot; later list changes are not reflected in
  // it.
  queue_->syncBarrier([&] { copy = caches_->list; });
  return copy;
}

std::string DZDataCache::tileKey(DZTile tile, const std::string& cacheKey) {
  // A tile whose hash is 12345 with key "roads" gives "12345-roads".
  return std::to_string(DZTileHash(tile)) + "-" + cacheKey;
}

}  // namespace courier::map
