// Downloads through the engine's shared download cache: the cached download
// the image views start, and the synchronous cached fetch.
#include "app/cy_http.h"

#include "http/nk_download_cache.h"
#include "platform/base/url.h"

namespace courier::app {

namespace base = platform::base;

namespace {

constexpr http::NKCachePolicy kDownloadCachePolicy = 16;  // use cached data whenever it is stored
constexpr http::NKCachePolicy kFetchCachePolicy = 72;     // ask if modified, fall back to the cache on failure
constexpr http::NKCacheStoragePolicy kPermanentStorage = 1;

}  // namespace

// The URL is escaped without re-escaping existing percent escapes, so an already-escaped address
// does not come out double-escaped. The request gets no session token, time-out or retry settings,
// unlike HTTPGetCacheFile.
std::shared_ptr<http::NKHTTPRequest> cyHttp::HTTPDownload(const std::shared_ptr<base::Object>& delegate,
                                                          const std::string& url) {
  auto request = http::NKHTTPRequest::requestWithURL(base::Url::parse(base::escapeUrlKeepingEscapes(url)));
  request->setDelegate(delegate);
  request->setShowAccurateProgress(true);
  request->setDownloadCache(http::NKDownloadCache::sharedCache());
  request->setCacheStoragePolicy(kPermanentStorage);
  request->setCachePolicy(kDownloadCachePolicy);
  request->setUseHTTPVersionOne(true);
  request->setRequestMethod("GET");
  request->addRequestHeader(kHeaderAccept, "*/*");
  return request;
}

std::optional<std::string> cyHttp::HTTPGetCacheFile(const base::Value& url) {
  const std::string* text = url.asString();
  if (!text || !text->starts_with("http://")) return std::nullopt;
  auto parsed = base::Url::parse(base::escapeUrlKeepingEscapes(*text));
  if (!parsed) return std::nullopt;
  auto request = http::NKHTTPRequest::requestWithURL(parsed);
  request->setDownloadCache(http::NKDownloadCache::sharedCache());
  request->setCachePolicy(kFetchCachePolicy);
  request->setCacheStoragePolicy(kPermanentStorage);
  request->setUseHTTPVersionOne(true);
  request->setTimeOutSeconds(kServiceTimeOutSeconds);
  request->setNumberOfTimesToRetryOnTimeout(kServiceRetriesOnTimeout);
  request->setRequestMethod("GET");
  request->addRequestHeader(kHeaderAccept, "*/*");
  // Blocks the calling thread: with a 15 s time-out and 2 retries, an unresponsive host can hold
  // it for about 45 s.
  request->startSynchronous();
  // Any error, or any status other than 200, gives nothing rather than a partial body.
  if (request->error() || request->responseStatusCode() != 200) return std::nullopt;
  return request->responseData();
}

}  // namespace courier::app
