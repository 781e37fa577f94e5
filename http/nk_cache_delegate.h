#pragma once

// What a request asks of a download cache. The cache itself lives beside the
// engine; a request holds it weakly (the cache is normally the shared one).
// Called on the request's thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/date.h"
#include "platform/base/url.h"
#include "http/nk_http_types.h"

namespace courier::http {

class NKHTTPRequest;

// Bits deciding whether the cache may answer a request.
using NKCachePolicy = std::int32_t;
inline constexpr NKCachePolicy NKUseDefaultCachePolicy = 0;
inline constexpr NKCachePolicy NKDoNotReadFromCacheCachePolicy = 1;
inline constexpr NKCachePolicy NKDoNotWriteToCacheCachePolicy = 2;
inline constexpr NKCachePolicy NKAskServerIfModifiedWhenStaleCachePolicy = 4;
inline constexpr NKCachePolicy NKAskServerIfModifiedCachePolicy = 8;
inline constexpr NKCachePolicy NKOnlyLoadIfNotCachedCachePolicy = 16;
inline constexpr NKCachePolicy NKDontLoadCachePolicy = 32;
inline constexpr NKCachePolicy NKFallbackToCacheIfLoadFailsCachePolicy = 64;

// 0 keeps responses for the current run only; anything else permanently.
using NKCacheStoragePolicy = std::int32_t;
inline constexpr NKCacheStoragePolicy NKCacheForSessionDurationCacheStoragePolicy = 0;
inline constexpr NKCacheStoragePolicy NKCachePermanentlyCacheStoragePolicy = 1;

class NKCacheDelegate {
 public:
  virtual ~NKCacheDelegate() = default;

  virtual NKCachePolicy defaultCachePolicy() const = 0;
  virtual std::optional<platform::base::Date> expiryDateForRequest(NKHTTPRequest& request, double maxAge) = 0;
  virtual void updateExpiryForRequest(NKHTTPRequest& request, double maxAge) = 0;
  virtual bool canUseCachedDataForRequest(NKHTTPRequest& request) = 0;
  virtual void removeCachedDataForRequest(NKHTTPRequest& request) = 0;
  virtual bool isCachedDataCurrentForRequest(NKHTTPRequest& request) = 0;
  virtual void storeResponseForRequest(NKHTTPRequest& request, double maxAge) = 0;
  virtual void removeCachedDataForURL(const platform::base::Url& url) = 0;
  virtual std::optional<NKHeaderDictionary> cachedResponseHeadersForURL(const platform::base::Url& url) = 0;
  virtual std::optional<std::string> cachedResponseDataForURL(const platform::base::Url& url) = 0;
  virtual std::optional<std::string> pathToCachedResponseDataForURL(const platform::base::Url& url) = 0;
  virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const platform::base::Url& url) = 0;
  virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(NKHTTPRequest& request) = 0;
  virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(NKHTTPRequest& request) = 0;
  virtual void clearCachedResponsesForStoragePolicy(NKCacheStoragePolicy policy) = 0;
};

}  // namespace courier::http
