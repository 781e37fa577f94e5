#pragma once

// DZDiskCache: an unlimited on-disk tile cache. Under
// <caches>/DuzeZoriMapKitCache/<cache key>/ the tiles of each 128 x 128 block
// of one zoom level share one index file (16,384 big-endian 32-bit offsets,
// 0xFFFFFFFF for an empty slot) and one data file of appended records (a
// big-endian 32-bit length, then the PNG). Every access is a job on its own
// concurrent queue "duzezori.diskCacheQueue": lookups synchronous and side by
// side, writes asynchronous barriers in order. Any thread. Not copyable.
//
// Outside input is the files on disk: a record whose length runs past the end
// of its data file, or an offset that does not fit a signed 32-bit number,
// is a miss. A block whose data file has grown past that range is started
// afresh rather than given records that could never be read again. Cache
// keys that could leave the cache folder ("/", "..") are refused.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "map/tiles/dz_data_cache_protocol.h"

namespace platform::threads {
class DispatchQueue;
}

namespace courier::map {

inline constexpr const char* kDZDiskCacheFolderName = "DuzeZoriMapKitCache";
inline constexpr std::size_t kDZDiskCacheIndexFileSize = 65536;
// Index lookups that found nothing usable.
inline constexpr std::int32_t kDZDiskCacheNoIndexFile = -1;
inline constexpr std::int32_t kDZDiskCacheUnreadableSlot = -2;

struct DZDiskCachePaths {
  std::string cacheDir;
  std::string indexName;
  std::string dataName;
};

class DZDiskCache : public DZDataCacheProtocol {
 public:
  // Files live under `cachesDirectory` (the application's caches folder by
  // default).
  DZDiskCache();
  explicit DZDiskCache(std::string cachesDirectory);
  ~DZDiskCache() override;
  DZDiskCache(const DZDiskCache&) = delete;
  DZDiskCache& operator=(const DZDiskCache&) = delete;

  platform::graphics::Image cachedImage(DZTile tile, const std::string& cacheKey) override;
  void addImage(const platform::graphics::Image& image, DZTile tile, const std::string& cacheKey) override;
  void removeAllCachedImages() override;
  void removeAllCachedImagesForCacheKey(const std::string& cacheKey) override;
  void didReceiveMemoryWarning() override {}
  // Waits until every job queued so far has run (tests, benchmarks).
  void flush();

  const std::string& cachesDirectory() const { return cachesDirectory_; }

  // Whether `cacheKey` may name a folder: not empty, no "/", no "..", no NUL.
  static bool isUsableCacheKey(const std::string& cacheKey);
  // The block of a tile, (x >> 7, y >> 7), and its folder, (x / 1280, y / 1280).
  static std::pair<std::uint32_t, std::uint32_t> GetJMergeGrid(DZTile tile);
  static std::pair<std::uint32_t, std::uint32_t> GetJMergeDirection(DZTile tile);
  // The slot of a tile in its block's index: (x & 127) * 128 + (y & 127).
  static std::uint32_t indexSlot(DZTile tile);
  static DZDiskCachePaths getCacheFilePath(DZTile tile, const std::string& cacheKey,
                                           const std::string& cachesDirectory);
  // Makes the folder, a full index of 0xFF and an empty data file where they
  // are missing; true when all three exist afterwards.
  static bool createCachedDataPath(const DZDiskCachePaths& paths);
  // The tile's offset as a signed 32-bit number (negative for an empty
  // slot), or kDZDiskCacheNoIndexFile / kDZDiskCacheUnreadableSlot.
  static std::int32_t isExistCacheWithIndexName(const std::string& indexName, DZTile tile);

 private:
  const std::string cachesDirectory_;
  std::shared_ptr<platform::threads::DispatchQueue> queue_;
};

}  // namespace courier::map
