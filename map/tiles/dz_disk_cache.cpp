#include "map/tiles/dz_disk_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/threads/dispatch_queue.h"

namespace courier::map {

using platform::base::FileManager;
using platform::graphics::Image;

namespace {

// Closes its descriptor when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool readFully(int fd, void* buffer, std::size_t size, off_t offset) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, offset);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool writeFully(int fd, const void* buffer, std::size_t size, off_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, offset);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

std::array<std::uint8_t, 4> bigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::uint32_t fromBigEndian(const std::array<std::uint8_t, 4>& b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool writeEmptyIndex(int fd) {
  const std::vector<std::uint8_t> empty(kDZDiskCacheIndexFileSize, 0xFF);
  return writeFully(fd, empty.data(), empty.size(), 0);
}

std::string cacheRoot(const std::string& cachesDirectory) {
  return cachesDirectory + "/" + kDZDiskCacheFolderName;
}

// The record's PNG bytes, empty on a miss.
std::vector<std::uint8_t> readRecord(const DZDiskCachePaths& paths, DZTile tile) {
  const std::int32_t offset = DZDiskCache::isExistCacheWithIndexName(paths.indexName, tile);
  if (offset < 0) return {};
  FileDescriptor data(::open(paths.dataName.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!data.valid() || ::fstat(data.get(), &info) != 0) return {};
  std::array<std::uint8_t, 4> lengthBytes{};
  if (!readFully(data.get(), lengthBytes.data(), 4, offset)) return {};
  const std::uint64_t length = fromBigEndian(lengthBytes);
  // A damaged length must not size an allocation beyond what the file holds.
  if (static_cast<std::uint64_t>(offset) + 4 + length > static_cast<std::uint64_t>(info.st_size)) return {};
  std::vector<std::uint8_t> png(length);
  if (length > 0 && !readFully(data.get(), png.data(), png.size(), offset + 4)) return {};
  return png;
}

void writeTile(const DZDiskCachePaths& paths, DZTile tile, const Image& image) {
  if (!DZDiskCache::createCachedDataPath(paths)) return;
  const std::vector<std::uint8_t> png = image.encodePNG();
  if (png.empty() || png.size() > std::numeric_limits<std::uint32_t>::max()) return;
  FileDescriptor index(::open(paths.indexName.c_str(), O_RDWR | O_CLOEXEC));
  FileDescriptor data(::open(paths.dataName.c_str(), O_RDWR | O_CLOEXEC));
  struct stat info {};
  if (!index.valid() || !data.valid() || ::fstat(data.get(), &info) != 0) return;
  off_t end = info.st_size;
  if (end > std::numeric_limits<std::int32_t>::max()) {
    // The index reads offsets as signed 32-bit numbers: a record written here
    // could never be found again. Start the block afresh.
    if (::ftruncate(data.get(), 0) != 0 || !writeEmptyIndex(index.get())) return;
    end = 0;
  }
  const auto length = bigEndian(static_cast<std::uint32_t>(png.size()));
  if (!writeFully(data.get(), length.data(), 4, end) || !writeFully(data.get(), png.data(), png.size(), end + 4)) {
    return;
  }
  const auto offset = bigEndian(static_cast<std::uint32_t>(end));
  writeFully(index.get(), offset.data(), 4, static_cast<off_t>(4) * DZDiskCache::indexSlot(tile));
}

}  // namespace

DZDiskCache::DZDiskCache() : DZDiskCache(platform::base::AppFolders::caches()) {}

DZDiskCache::DZDiskCache(std::string cachesDirectory)
    : cachesDirectory_(std::move(cachesDirectory)),
      queue_(platform::threads::DispatchQueue::createConcurrent("duzezori.diskCacheQueue")) {}

DZDiskCache::~DZDiskCache() { flush(); }

bool DZDiskCache::isUsableCacheKey(const std::string& cacheKey) {
  return !cacheKey.empty() && cacheKey.find('/') == std::string::npos &&
         cacheKey.find("..") == std::string::npos && cacheKey.find('\0') == std::string::npos;
}

std::pair<std::uint32_t, std::uint32_t> DZDiskCache::GetJMergeGrid(DZTile tile) {
  return {tile.x >> 7, tile.y >> 7};
}

std::pair<std::uint32_t, std::uint32_t> DZDiskCache::GetJMergeDirection(DZTile tile) {
  return {tile.x / 1280, tile.y / 1280};
}

std::uint32_t DZDiskCache::indexSlot(DZTile tile) { return (tile.x & 127) * 128 + (tile.y & 127); }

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
    FileDescriptor index(::open(partial.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!index.valid() || !writeEmptyIndex(index.get()) || ::rename(partial.c_str(), paths.indexName.c_str()) != 0) {
      ::unlink(partial.c_str());
      return false;
    }
  }
  if (!FileManager::fileExists(paths.dataName)) {
    FileDescriptor data(::open(paths.dataName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!data.valid()) return false;
  }
  return true;
}

std::int32_t DZDiskCache::isExistCacheWithIndexName(const std::string& indexName, DZTile tile) {
  FileDescriptor index(::open(indexName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!index.valid()) return kDZDiskCacheNoIndexFile;
  std::array<std::uint8_t, 4> slot{};
  if (!readFully(index.get(), slot.data(), 4, static_cast<off_t>(4) * indexSlot(tile))) {
    return kDZDiskCacheUnreadableSlot;
  }
  return static_cast<std::int32_t>(fromBigEndian(slot));
}

Image DZDiskCache::cachedImage(DZTile tile, const std::string& cacheKey) {
  if (!DZTileIsValid(tile) || !isUsableCacheKey(cacheKey)) return {};
  const DZDiskCachePaths paths = getCacheFilePath(tile, cacheKey, cachesDirectory_);
  std::vector<std::uint8_t> png;
  queue_->syncBarrier([&] { png = readRecord(paths, tile); });
  // Decoding needs no file access: drawing threads decode side by side.
  return png.empty() ? Image() : Image::decode(png);
}

void DZDiskCache::addImage(const Image& image, DZTile tile, const std::string& cacheKey) {
  if (image.isNull() || !DZTileIsValid(tile) || !isUsableCacheKey(cacheKey)) return;
  queue_->asyncBarrier([paths = getCacheFilePath(tile, cacheKey, cachesDirectory_), tile, image] {
    writeTile(paths, tile, image);
  });
}

void DZDiskCache::removeAllCachedImages() {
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
