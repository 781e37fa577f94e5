#pragma once

// The shared URL cache of URL connections: responses to GET requests kept on
// disk in the application's caches folder ("URLCache" under it), used under
// the rules of http_cache_rules.h (fresh ones answer without the network,
// stale ones with a validator are asked for again). Bodies are kept as the
// connection delivered them (inflated). A response larger than a twentieth
// of the disk capacity is not kept; past the capacity the least recently
// used go first. The engine's download cache and the map's tile caches are
// separate.
//
// Files are written under a new name and renamed into place, so a crash
// leaves either the old response or the new one (and perhaps the new name,
// which the next run removes with anything else that is not an entry). A
// file that cannot be read back is dropped. Any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/net/url_cache_file.h"
#include "platform/net/url_request.h"

namespace platform::net {

class URLCache {
 public:
  static URLCache& shared();
  // A cache of its own in `folder` (made on first use), for tests and tools.
  explicit URLCache(std::string folder);
  URLCache(const URLCache&) = delete;
  URLCache& operator=(const URLCache&) = delete;

  // Memory capacity is kept for callers that size it; responses live on disk
  // only (the kernel's page cache keeps the busy ones in memory).
  std::uint64_t memoryCapacity() const;
  void setMemoryCapacity(std::uint64_t bytes);
  std::uint64_t diskCapacity() const;
  // A smaller capacity evicts at once.
  void setDiskCapacity(std::uint64_t bytes);
  // Bytes the kept files take.
  std::uint64_t currentDiskUsage();

  // The response kept for the request's URL, whatever its freshness.
  std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
  // Keeps `response` with `data` for the request's URL (replacing what was
  // kept) when the request and response may be kept at all.
  void storeCachedResponse(const URLResponse& response, std::string_view data, const URLRequest& request,
                           base::Date storedAt = base::now());
  void removeAllCachedResponses();
  void removeCachedResponseForRequest(const URLRequest& request);

  // The folder of the files (made on first use).
  std::string directory() const;

 private:
  URLCache() = default;
  std::string folder_;  // empty: the application's caches folder
  struct Entry {
    std::uint64_t size = 0;
    std::uint64_t lastUse = 0;
  };
  void loadIndexLocked();
  void evictLocked(std::uint64_t capacity);
  void removeLocked(const std::string& name);

  std::mutex mutex_;
  bool indexLoaded_ = false;
  std::map<std::string, Entry> entries_;
  std::uint64_t totalBytes_ = 0;
  std::uint64_t useCounter_ = 0;
};

}  // namespace platform::net
