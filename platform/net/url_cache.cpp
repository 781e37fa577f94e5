#include "platform/net/url_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/app_folders.h"
#include "platform/base/digest_hex.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"
#include "platform/net/http_cache_rules.h"

namespace platform::net {
namespace {

std::atomic<std::uint64_t> memoryBytes{512 * 1024};
std::atomic<std::uint64_t> diskBytes{10 * 1024 * 1024};

bool writeFileAtomically(const std::string& folder, const std::string& name, const std::string& bytes) {
  return base::FileManager::writeData(folder + "/" + name, bytes, true, nullptr, 0600);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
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
// else in the folder (a write cut short leaves its temporary file) would be
// counted against the capacity and never go: it is removed.
void URLCache::loadIndexLocked() {
  if (indexLoaded_) return;
  indexLoaded_ = true;
  std::error_code error;
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
  for (const auto& item : std::filesystem::directory_iterator(directory(), error)) {
    const std::string name = item.path().filename().string();
    std::error_code itemError;
    if (!isUrlCacheFileName(name) || !item.is_regular_file(itemError)) {
      std::filesystem::remove_all(item.path(), itemError);
      continue;
    }
    found.emplace_back(item.last_write_time(itemError), name);
  }
  std::sort(found.begin(), found.end());
  for (const auto& [time, name] : found) {
    const auto size = std::filesystem::file_size(directory() + "/" + name, error);
    if (error) continue;
    entries_[name] = Entry{size, ++useCounter_};
    totalBytes_ += size;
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
  auto bytes = readWholeFile(directory() + "/" + name);
  auto cached = bytes ? deserialiseCachedResponse(key, *bytes) : std::nullopt;
  if (!cached) {
    removeLocked(name);
    return std::nullopt;
  }
  it->second.lastUse = ++useCounter_;
  return cached;
}

void URLCache::storeCachedResponse(const URLResponse& response, std::string_view data, const URLRequest& request,
                                   base::Date storedAt) {
  if (!requestIsCacheable(request) || !responseIsStorable(response)) return;
  const std::uint64_t capacity = diskBytes;
  const std::string key = urlCacheKey(request);
  const std::string bytes = serialiseCachedResponse(key, response, data, storedAt);
  if (bytes.size() > capacity / 20) return;
  const std::string name = urlCacheFileName(key);
  std::lock_guard lock(mutex_);
  loadIndexLocked();
  const std::string folder = directory();
  if (!writeFileAtomically(folder, name, bytes)) return;
  auto& entry = entries_[name];
  totalBytes_ = totalBytes_ - entry.size + bytes.size();
  entry = Entry{bytes.size(), ++useCounter_};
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
  removeLocked(urlCacheFileName(urlCacheKey(request)));
}

}  // namespace platform::net
