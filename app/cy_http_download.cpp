// Downloads through the engine's shared download cache: the cached download
// the image views start, and the synchronous cached fetch.
#include "app/cy_http.h"

#include <string_view>

#include "http/nk_download_cache.h"
#include "platform/base/url.h"

namespace courier::app {

namespace base = platform::base;

namespace {

constexpr http::NKCachePolicy kDownloadCachePolicy = 16;  // use cached data whenever it is stored
constexpr http::NKCachePolicy kFetchCachePolicy = 72;     // ask if modified, fall back to the cache on failure
constexpr http::NKCacheStoragePolicy kPermanentStorage = 1;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Picture addresses come from the service as text, spaces and Chinese file
// names included. Escaped the way a browser escapes a typed address: what may
// not stand in a URL becomes %XX of its UTF-8 bytes, an escape already there
// stays as it is (a lone "%" is escaped itself).
std::string escapedAddress(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t percent = text.find('%', from);
    out += base::percentEscape(text.substr(from, percent == std::string_view::npos ? percent : percent - from));
    if (percent == std::string_view::npos) break;
    const bool escape = percent + 2 < text.size() && isHexDigit(text[percent + 1]) && isHexDigit(text[percent + 2]);
    out += escape ? std::string(text.substr(percent, 3)) : std::string("%25");
    from = percent + (escape ? 3 : 1);
  }
  return out;
}

}  // namespace

std::shared_ptr<http::NKHTTPRequest> cyHttp::HTTPDownload(const std::shared_ptr<base::Object>& delegate,
                                                          const std::string& url) {
  auto request = http::NKHTTPRequest::requestWithURL(base::Url::parse(escapedAddress(url)));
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
  auto parsed = base::Url::parse(escapedAddress(*text));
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
  request->startSynchronous();
  if (request->error() || request->responseStatusCode() != 200) return std::nullopt;
  return request->responseData();
}

}  // namespace courier::app
