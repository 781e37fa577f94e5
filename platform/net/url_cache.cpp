#include "platform/net/url_cache.h"

#include <atomic>

namespace platform::net {

namespace {
std::atomic<std::uint64_t> memoryBytes{512 * 1024};
std::atomic<std::uint64_t> diskBytes{10 * 1024 * 1024};
}  // namespace

URLCache& URLCache::shared() {
  static URLCache cache;
  return cache;
}

std::uint64_t URLCache::memoryCapacity() const { return memoryBytes; }
void URLCache::setMemoryCapacity(std::uint64_t bytes) { memoryBytes = bytes; }
std::uint64_t URLCache::diskCapacity() const { return diskBytes; }
void URLCache::setDiskCapacity(std::uint64_t bytes) { diskBytes = bytes; }
void URLCache::removeAllCachedResponses() {}
void URLCache::removeCachedResponseForRequest(const URLRequest&) {}

}  // namespace platform::net
