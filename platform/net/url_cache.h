#pragma once

// The shared URL cache of URL connections. Responses are not cached in this
// layer (the engine has its own download cache); the operations exist so that
// components can size and empty it. Any thread.

#include <cstdint>

#include "platform/net/url_request.h"

namespace platform::net {

class URLCache {
 public:
  static URLCache& shared();

  std::uint64_t memoryCapacity() const;
  void setMemoryCapacity(std::uint64_t bytes);
  std::uint64_t diskCapacity() const;
  void setDiskCapacity(std::uint64_t bytes);
  // Nothing is kept, so nothing is removed; safe to call at any time.
  void removeAllCachedResponses();
  void removeCachedResponseForRequest(const URLRequest& request);

 private:
  URLCache() = default;
};

}  // namespace platform::net
