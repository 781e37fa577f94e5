/*
 * Stores cacheable HTTP responses on disk, one file per request key, under a mutex that guards an
 * in-memory index of file names, sizes and use order. The index is built lazily from the folder on
 * first use, and oldest files get the lowest use numbers. Stores write the file atomically, adjust
 * the running total, then evict least-recently-used entries until the total fits the disk
 * capacity. A lookup whose file cannot be read or parsed deletes that entry. Capacities are
 * process-wide atomics; the memory capacity is only stored and reported here.
 */
#include "platform/net/url_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <tuple>
#include <vector>

#include "platform/base/app_folders.h"
#include "platform/base/digest_hex.h"
#include "platform/base/file_manager.h"
#include "platform/base/regular_file.h"
#include "platform/base/strings.h"
#include "platform/net/http_cache_rules.h"

namespace platform::net {
namespace {

std::atomic<std::uint64_t> memoryBytes{512 * 1024};
std::atomic<std::uint64_t> diskBytes{10 * 1024 * 1024};

bool writeFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes) {
  return base::FileManager::writeData(folder + "/" + name, bytes, true, nullptr, 0600);
}

}  // namespace

URLCache& URLCache::shared() {
  static URLCache* cache = new URLCache();
  return *cache;
}

URLCache::URLCache(std::string folder) : folder_(std::move(folder)) {}

std::uint64_t URLCache::memoryCapacity() const { return memoryBytes; }
void URLCache::setMemoryCapacity(std::uint64_t bytes) { memoryBytes = bytes; }
std::uint64_t URLCache::diskCapacity() const { return diskBytes; }

void URLCache::setDiskCapacity(std::uint64_t bytes) {
  // Lowering the capacity takes effect at once: the index is loaded and entries are evicted down
  // to the new size.
  diskBytes = bytes;
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  evictLocked(bytes);
}

std::uint64_t URLCache::currentDiskUsage() {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  return totalBytes_;
}

std::string URLCache::directory() const {
  const std::string folder = folder_.empty() ? base::AppFolders::caches() + "/URLCache" : folder_;
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

// Earlier runs' files, oldest first by their modification time. Anything
// else in the folder (a write cut short leaves its temporary file; a link or
// FIFO named like an entry would be counted, or read, in place of one) is
// removed: only a regular file by its own lstat is an entry.
void URLCache::loadIndexLocked() {
  if (indexLoaded_) return;
  indexLoaded_ = true;
  std::error_code error;
  const std::string folder = directory();
  struct Found {
    struct timespec modified;
    std::string name;
    std::uint64_t size;
  };
  std::vector<Found> found;
  // A listing error leaves `error` set and the loop empty, so the cache then starts with no
  // entries.
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    struct stat info {};
    if (!isUrlCacheFileName(name) || ::lstat(item.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      std::error_code itemError;
      std::filesystem::remove_all(item.path(), itemError);
      continue;
    }
    found.push_back(Found{info.st_mtim, name, static_cast<std::uint64_t>(info.st_size)});
  }
  // Ties on modification time are broken by name so the order is the same on every run.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.modified.tv_sec, a.modified.tv_nsec, a.name) <
           std::tie(b.modified.tv_sec, b.modified.tv_nsec, b.name);
  });
  for (const Found& file : found) {
    // Use numbers follow the sorted order, so the oldest file on disk is the first one evicted.
    entries_[file.name] = Entry{file.size, ++useCounter_};
    totalBytes_ += file.size;
  }
}

void URLCache::removeLocked(const std::string& name) {
  auto it = entries_.find(name);
  if (it == entries_.end()) return;
  // `name` may be the entry's own key: use it before the entry goes.
  ::unlink((directory() + "/" + name).c_str());
  totalBytes_ -= it->second.size;
  entries_.erase(it);
}

void URLCache::evictLocked(std::uint64_t capacity) {
  while (totalBytes_ > capacity && !entries_.empty()) {
    // A linear scan for the smallest lastUse, repeated for each entry removed.
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    removeLocked(oldest->first);
  }
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request) {
  const std::string key = urlCacheKey(request);
  const std::string name = urlCacheFileName(key);
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  // A file replaced by a link or FIFO since the folder was read is not
  // read, nor one larger than the whole cache may be.
  auto bytes = base::readRegularFile(directory() + "/" + name, std::max<std::uint64_t>(it->second.size, diskBytes));
  auto cached = bytes ? deserialiseCachedResponse(key, *bytes) : std::nullopt;
  if (!cached) {
    removeLocked(name);
    return std::nullopt;
  }
  // A successful read makes the entry the most recently used.
  it->second.lastUse = ++useCounter_;
  return cached;
}

void URLCache::storeCachedResponse(const URLResponse& response, std::string_view data, const URLRequest& request,
                                   base::Date storedAt) {
  if (!requestIsCacheable(request) || !responseIsStorable(response)) return;
  // Read once, so the size limit and the eviction below use the same value.
  const std::uint64_t capacity = diskBytes;
  const std::string key = urlCacheKey(request);
  const std::string bytes = serialiseCachedResponse(key, response, data, storedAt);
  // No single response may take more than a twentieth of the disk capacity: with the default 10
  // MiB, anything over 524288 serialised bytes is not stored.
  if (bytes.size() > capacity / 20) return;
  const std::string name = urlCacheFileName(key);
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  const std::string folder = directory();
  if (!writeFileAtomically(folder, name, bytes)) return;
  auto& entry = entries_[name];
  // Replacing an entry swaps its old size for the new one: replacing a 300-byte entry with a
  // 500-byte one moves a total of 1000 to 1200.
  totalBytes_ = totalBytes_ - entry.size + bytes.size();
  entry = Entry{bytes.size(), ++useCounter_};
  // Eviction may remove the entry just written when it is the only one and still exceeds the
  // capacity.
  evictLocked(capacity);
}

void URLCache::removeAllCachedResponses() {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  while (!entries_.empty()) removeLocked(entries_.begin()->first);
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request) {
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  // A request with no stored entry is ignored, since removeLocked returns when the name is not in
  // the index.
  removeLocked(urlCacheFileName(urlCacheKey(request)));
}

}  // namespace platform::net
