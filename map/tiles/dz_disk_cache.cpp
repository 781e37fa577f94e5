/*
 * Implements the block-file disk cache. getCacheFilePath maps a tile to a folder, an index file
 * and a data file; createCachedDataPath makes them on first write; readRecord and writeTile follow
 * an index slot to its record. Lookups run readRecord as a synchronous job on the concurrent queue
 * and decode the PNG outside it. Writes and removals go in as asynchronous barriers, so each one
 * sees every earlier write finished. flush() and the destructor wait on an empty barrier, so jobs
 * already queued complete first.
 */
#include "map/tiles/dz_disk_cache.h"

#include <array>
#include <limits>
#include <vector>

#include "platform/base/app_folders.h"
#include "platform/base/file_handle.h"
#include "platform/base/file_manager.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::base::FileManager;
using platform::graphics::Image;

namespace {

using platform::base::FileHandle;

// Splits a value into four bytes, most significant first, matching the index and length fields.
// For example, 0x01020304 gives {1, 2, 3, 4}.
std::array<std::uint8_t, 4> bigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Callers check that exactly four bytes were read before calling; this reverses bigEndian.
std::uint32_t fromBigEndian(const std::vector<std::uint8_t>& b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Fills the whole index with 0xFF, so every slot reads 0xFFFFFFFF, which as a signed 32-bit number
// is -1 and counts as an empty slot.
bool writeEmptyIndex(FileHandle& index) {
  const std::vector<std::uint8_t> empty(kDZDiskCacheIndexFileSize, 0xFF);
  return index.writeAt(0, empty);
}

std::string cacheRoot(const std::string& cachesDirectory) {
  return cachesDirectory + "/" + kDZDiskCacheFolderName;
}

// The record's PNG bytes, empty on a miss.
std::vector<std::uint8_t> readRecord(const DZDiskCachePaths& paths, DZTile tile) {
  // Any negative result (empty slot, no index file, unreadable slot) is a miss.
  const std::int32_t offset = DZDiskCache::isExistCacheWithIndexName(paths.indexName, tile);
  if (offset < 0) return {};
  auto data = FileHandle::open(paths.dataName, FileHandle::Access::Read);
  if (!data) return {};
  const auto size = data->size();
  const auto lengthBytes = data->readAt(static_cast<std::uint64_t>(offset), 4);
  // A missing file size or a short read of the length is a miss; the size is needed for the bound
  // check below.
  if (!size || !lengthBytes || lengthBytes->size() != 4) return {};
  const std::uint64_t length = fromBigEndian(*lengthBytes);
  // A damaged length must not size an allocation beyond what the file holds.
  if (static_cast<std::uint64_t>(offset) + 4 + length > *size) return {};
  auto png = data->readAt(static_cast<std::uint64_t>(offset) + 4, length);
  if (!png || png->size() != length) return {};
  return std::move(*png);
}

void writeTile(const DZDiskCachePaths& paths, DZTile tile, const Image& image) {
  if (!DZDiskCache::createCachedDataPath(paths)) return;
  const std::vector<std::uint8_t> png = image.encodePNG();
  // An empty encoding, or one too long for the 32-bit length field, is not written.
  if (png.empty() || png.size() > std::numeric_limits<std::uint32_t>::max()) return;
  auto index = FileHandle::open(paths.indexName, FileHandle::Access::ReadWrite);
  auto data = FileHandle::open(paths.dataName, FileHandle::Access::ReadWrite);
  if (!index || !data) return;
  const auto size = data->size();
  if (!size) return;
  // Records are appended at the current end of the data file. A rewritten tile's old record stays
  // in the file; only its index slot moves to the new record.
  std::uint64_t end = *size;
  if (end > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    // The index reads offsets as signed 32-bit numbers: a record written here
    // could never be found again. Start the block afresh.
    if (!data->truncate(0) || !writeEmptyIndex(*index)) return;
    end = 0;
  }
  // The record is written before the index, so the slot points at a record only after both its
  // length and its bytes were written. A failed write leaves the slot at its previous value.
  const auto length = bigEndian(static_cast<std::uint32_t>(png.size()));
  if (!data->writeAt(end, length) || !data->writeAt(end + 4, png)) return;
  const auto offset = bigEndian(static_cast<std::uint32_t>(end));
  // Slot n sits at byte 4 * n. For example, tile x 130, y 5 takes slot 2 * 128 + 5 = 261, at byte
  // 1044. The last slot, 16383, ends exactly at byte 65536, the index size.
  index->writeAt(std::uint64_t{4} * DZDiskCache::indexSlot(tile), offset);
}

}  // namespace

DZDiskCache::DZDiskCache() : DZDiskCache(platform::base::AppFolders::caches()) {}

DZDiskCache::DZDiskCache(std::string cachesDirectory)
    : cachesDirectory_(std::move(cachesDirectory)),
      queue_(platform::threads::DispatchQueue::createConcurrent("duzezori.diskCacheQueue")) {}

// Waits for queued writes and removals to run before the cache goes away.
DZDiskCache::~DZDiskCache() { flush(); }

bool DZDiskCache::isUsableCacheKey(const std::string& cacheKey) {
  return !cacheKey.empty() && cacheKey.find('/') == std::string::npos &&
         cacheKey.find("..") == std::string::npos && cacheKey.find('\0') == std::string::npos;
}

std::pair<std::uint32_t, std::uint32_t> DZDiskCache::GetJMergeGrid(DZTile tile) {
  return {tile.x >> 7, tile.y >> 7};
}

// For example, tile x 300, y 1500 lies in block (2, 11) and folder (0, 1); a folder spans 1280
// tiles, which is ten blocks, per axis.
std::pair<std::uint32_t, std::uint32_t> DZDiskCache::GetJMergeDirection(DZTile tile) {
  return {tile.x / 1280, tile.y / 1280};
}

std::uint32_t DZDiskCache::indexSlot(DZTile tile) { return (tile.x & 127) * 128 + (tile.y & 127); }

// For example, zoom 12, x 300, y 1500 and key k give <root>/k/12/0/1/12_2_11.idx and .dat.
DZDiskCachePaths DZDiskCache::getCacheFilePath(DZTile tile, const std::string& cacheKey,
                                               const std::string& cachesDirectory) {
  const auto [gridX, gridY] = GetJMergeGrid(tile);
  const auto [dirX, dirY] = GetJMergeDirection(tile);
  const std::string zoom = std::to_string(tile.zoom);
  DZDiskCachePaths paths;
  paths.cacheDir = cacheRoot(cachesDirectory) + "/" + cacheKey + "/" + zoom + "/" + std::to_string(dirX) + "/" +
                   std::to_string(dirY);
  const std::string base = paths.cacheDir + "/" + zoom + "_" + std::to_string(gridX) + "_" + std::to_string(gridY);
  paths.indexName = base + ".idx";
  paths.dataName = base + ".dat";
  return paths;
}

bool DZDiskCache::createCachedDataPath(const DZDiskCachePaths& paths) {
  if (!FileManager::isDirectory(paths.cacheDir) && !FileManager::createDirectory(paths.cacheDir, true)) {
    return false;
  }
  if (!FileManager::fileExists(paths.indexName)) {
    // Written under a private name and renamed, so a reader never meets a
    // half-filled index.
    const std::string partial = paths.indexName + ".partial";
    auto index = FileHandle::open(partial, FileHandle::Access::ReadWrite, FileHandle::Creation::CreateIfMissing);
    const bool written = index && index->truncate(0) && writeEmptyIndex(*index) && index->close();
    if (!written || !FileManager::moveItem(partial, paths.indexName)) {
      FileManager::removeItem(partial);
      return false;
    }
  }
  // An existing data file is left as it is; a missing one is created empty.
  if (!FileManager::fileExists(paths.dataName)) {
    auto data = FileHandle::open(paths.dataName, FileHandle::Access::ReadWrite, FileHandle::Creation::CreateIfMissing);
    if (!data) return false;
  }
  return true;
}

// Offsets are read as signed, so a slot value above 0x7FFFFFFF, including the empty marker, comes
// back negative and callers treat it as a miss.
std::int32_t DZDiskCache::isExistCacheWithIndexName(const std::string& indexName, DZTile tile) {
  auto index = FileHandle::open(indexName, FileHandle::Access::Read);
  if (!index) return kDZDiskCacheNoIndexFile;
  const auto slot = index->readAt(std::uint64_t{4} * indexSlot(tile), 4);
  if (!slot || slot->size() != 4) return kDZDiskCacheUnreadableSlot;
  return static_cast<std::int32_t>(fromBigEndian(*slot));
}

Image DZDiskCache::cachedImage(DZTile tile, const std::string& cacheKey) {
  // Invalid tiles and unusable keys are misses that never touch the queue.
  if (!DZTileIsValid(tile) || !isUsableCacheKey(cacheKey)) return {};
  const DZDiskCachePaths paths = getCacheFilePath(tile, cacheKey, cachesDirectory_);
  std::vector<std::uint8_t> png;
  // Lookups only read, each through its own file handles: they run side by
  // side, while writes stay barriers that no lookup overlaps or overtakes.
  queue_->sync([&] { png = readRecord(paths, tile); });
  // Decoding needs no file access: drawing threads decode side by side.
  return png.empty() ? Image() : Image::decode(png);
}

void DZDiskCache::addImage(const Image& image, DZTile tile, const std::string& cacheKey) {
  if (image.isNull() || !DZTileIsValid(tile) || !isUsableCacheKey(cacheKey)) return;
  // The paths are computed now and the image is captured by copy into the job, so the job keeps no
  // reference to the caller's arguments.
  queue_->asyncBarrier([paths = getCacheFilePath(tile, cacheKey, cachesDirectory_), tile, image] {
    writeTile(paths, tile, image);
  });
}

void DZDiskCache::removeAllCachedImages() {
  // Removes the whole cache folder, with every key's partition; later writes recreate folders
  // through createCachedDataPath.
  queue_->asyncBarrier([root = cacheRoot(cachesDirectory_)] { FileManager::removeItem(root); });
}

void DZDiskCache::removeAllCachedImagesForCacheKey(const std::string& cacheKey) {
  if (!isUsableCacheKey(cacheKey)) return;
  queue_->asyncBarrier([partition = cacheRoot(cachesDirectory_) + "/" + cacheKey] {
    FileManager::removeItem(partition);
  });
}

void DZDiskCache::flush() {
  queue_->syncBarrier([] {});
}

}  // namespace courier::map
