#pragma once

// The file the URL cache keeps for one response: its name (the SHA-256 of
// the key in hex), and its bytes (magic, URL, status, stored time, body
// length and field count, then "name: value" lines, then the body). Files
// are outside input once on disk: the reader refuses anything that does not
// match the key or its own lengths. Pure functions: any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/date.h"
#include "platform/net/url_request.h"

namespace platform::net {

struct CachedURLResponse {
  URLResponse response;
  std::string data;
  base::Date storedAt;
};

// The key of a request: its URL without the fragment, which never reaches
// the server.
std::string urlCacheKey(const URLRequest& request);
// The file name for a key, and whether a name is one (the folder may hold
// leftovers of writes cut short).
std::string urlCacheFileName(const std::string& key);
bool isUrlCacheFileName(std::string_view name);

// The body is kept inflated and whole: the fields about its transfer are
// dropped and a Content-Length of the kept body is added.
std::string serialiseCachedResponse(const std::string& key, const URLResponse& response, std::string_view data,
                                    base::Date storedAt);
// The response kept in `bytes` for `key`; nullopt for a file of another key
// or one that is damaged or cut short.
std::optional<CachedURLResponse> deserialiseCachedResponse(const std::string& key, const std::string& bytes);

}  // namespace platform::net
