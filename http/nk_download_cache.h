#pragma once

// NKDownloadCache: HTTP responses kept on disk so that a request can be
// answered without the network, revalidated with a conditional GET, or
// answered from disk when the network fails.
//
// Layout under storagePath(): "SessionStore" (emptied whenever the storage
// path is set and by NKHTTPRequest::clearSession) and "PermanentStore". A
// response for URL key K lives in two files of one store: "K.cachedheaders",
// a property list of the response headers (with "Content-Encoding" removed,
// since the body is kept inflated) plus "X-NKHTTPRequest-Expires" (seconds
// since 1970, when an expiry is known) and "X-NKHTTPRequest-Response-Status-
// Code"; and "K.<ext>", the body bytes.
//
// Thread safety: every operation may be called from any thread; everything
// that touches the storage path or the files holds accessLock(), a recursive
// lock. Requests call in on their own thread while holding their own lock,
// so the cache never calls a request's operations from another thread.
// Environment faults (a file where a store directory belongs, a store that
// cannot be listed or emptied) raise platform::base::NamedException with the
// names below, after the lock has been released.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/nk_cache_delegate.h"
#include "platform/base/value.h"

namespace courier::http {

inline constexpr std::string_view NKCacheFileExistsAtCachePathException = "FileExistsAtCachePath";
inline constexpr std::string_view NKCacheFailedToCreateCacheDirectoryException = "FailedToCreateCacheDirectory";
inline constexpr std::string_view NKCacheFailedToTraverseCacheDirectoryException = "FailedToTraverseCacheDirectory";
inline constexpr std::string_view NKCacheFailedToRemoveCacheFileException = "FailedToRemoveCacheFile";

// Header entries the cache adds to the stored headers.
inline constexpr std::string_view NKCacheExpiresHeader = "X-NKHTTPRequest-Expires";
inline constexpr std::string_view NKCacheStatusCodeHeader = "X-NKHTTPRequest-Response-Status-Code";

class NKDownloadCache : public NKCacheDelegate {
 public:
  NKDownloadCache();
  ~NKDownloadCache() override;
  NKDownloadCache(const NKDownloadCache&) = delete;
  NKDownloadCache& operator=(const NKDownloadCache&) = delete;

  // The process-wide cache, stored under <caches>/NKHTTPRequestCache. Made on
  // first call (which empties its session store). Any thread.
  static std::shared_ptr<NKDownloadCache> sharedCache();

  // Empties the session store of the old path, creates the new path and its
  // two stores when missing, then empties the new session store.
  void setStoragePath(const std::string& path);
  std::optional<std::string> storagePath() const;
  // 0 stores the default, 4.
  void setDefaultCachePolicy(NKCachePolicy policy);
  NKCachePolicy defaultCachePolicy() const override;
  void setShouldRespectCacheControlHeaders(bool respect);
  bool shouldRespectCacheControlHeaders() const;
  std::recursive_mutex& accessLock() const { return accessLock_; }

  // NKCacheDelegate.
  std::optional<platform::base::Date> expiryDateForRequest(NKHTTPRequest& request, double maxAge) override;
  void updateExpiryForRequest(NKHTTPRequest& request, double maxAge) override;
  bool canUseCachedDataForRequest(NKHTTPRequest& request) override;
  void removeCachedDataForRequest(NKHTTPRequest& request) override;
  bool isCachedDataCurrentForRequest(NKHTTPRequest& request) override;
  void storeResponseForRequest(NKHTTPRequest& request, double maxAge) override;
  void removeCachedDataForURL(const platform::base::Url& url) override;
  std::optional<NKHeaderDictionary> cachedResponseHeadersForURL(const platform::base::Url& url) override;
  std::optional<std::string> cachedResponseDataForURL(const platform::base::Url& url) override;
  std::optional<std::string> pathToCachedResponseDataForURL(const platform::base::Url& url) override;
  std::optional<std::string> pathToCachedResponseHeadersForURL(const platform::base::Url& url) override;
  std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(NKHTTPRequest& request) override;
  std::optional<std::string> pathToStoreCachedResponseDataForRequest(NKHTTPRequest& request) override;
  void clearCachedResponsesForStoragePolicy(NKCacheStoragePolicy policy) override;

  // The file in the session store when it is there, else in the permanent
  // store when it is there; nullopt otherwise or without a storage path.
  std::optional<std::string> pathToFile(const std::string& fileName) const;

  // Whether the response's "Cache-Control" or "Pragma" lets it be stored.
  static bool serverAllowsResponseCachingForRequest(NKHTTPRequest& request);
  // MD5 of the URL text (less one trailing "/") in 32 upper-case hex digits;
  // nullopt for an empty URL text.
  static std::optional<std::string> keyForURL(const platform::base::Url& url);
  // Path extensions whose bodies are stored as "html".
  static const std::vector<std::string>& fileExtensionsToHandleAsHTML();
  // "K.<ext>" for the body of `url`; nullopt without a key.
  static std::optional<std::string> bodyFileNameForURL(const platform::base::Url& url);

 private:
  // The stored headers exactly as written (numbers kept as numbers).
  std::optional<platform::base::Dictionary> storedHeadersForURL(const platform::base::Url& url);
  std::optional<std::string> storePathForPolicy(NKCacheStoragePolicy policy) const;

  mutable std::recursive_mutex accessLock_;
  std::optional<std::string> storagePath_;
  NKCachePolicy defaultCachePolicy_ = NKAskServerIfModifiedWhenStaleCachePolicy;
  bool shouldRespectCacheControlHeaders_ = true;
};

}  // namespace courier::http
