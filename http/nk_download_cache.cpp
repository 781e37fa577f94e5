// The download cache: where responses are stored, when a stored one may
// answer a request, and emptying a store.

#include "http/nk_download_cache.h"

#include <algorithm>
#include <cctype>

#include "http/nk_http_request.h"
#include "platform/base/strings.h"
#include "platform/base/app_folders.h"
#include "platform/base/digest_hex.h"
#include "platform/base/exceptions.h"
#include "platform/base/file_manager.h"
#include "platform/base/property_list.h"

namespace courier::http {

using platform::base::Dictionary;
using platform::base::FileManager;
using platform::base::Url;
using platform::base::Value;

namespace {

constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
constexpr const char* kHeadersExtension = "cachedheaders";

// Strips only spaces and tabs from both ends; text made only of those yields an empty string, and
// find_last_not_of is then never reached with npos.
std::string trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// "no-store, max-age=0" -> {"no-store", "max-age=0"}, lower-cased.
std::vector<std::string> directives(const std::string& header) {
  std::vector<std::string> list;
  std::string text = platform::base::asciiToLower(header);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    std::string item = trimmed(std::string_view(text).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (!item.empty()) list.push_back(item);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return list;
}

// The extension after the last dot of the last path component; "/a.tar.gz" gives "gz", while
// "/.profile" (dot first) and "/file." (dot last) give none.
std::string pathExtension(const Url& url) {
  std::string last = url.lastPathComponent();
  auto dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
  return last.substr(dot + 1);
}

// An empty first part yields the second part unchanged, and a separator is added only when the
// first does not already end in '/'.
std::string joinPath(const std::string& a, const std::string& b) { return a.empty() || a.back() == '/' ? a + b : a + "/" + b; }

std::optional<std::string> headerValue(const std::optional<NKHeaderDictionary>& headers, std::string_view name) {
  if (!headers) return std::nullopt;
  auto it = headers->find(name);
  if (it == headers->end()) return std::nullopt;
  return it->second;
}

}  // namespace

NKDownloadCache::NKDownloadCache() = default;
NKDownloadCache::~NKDownloadCache() = default;

// Both statics are created on the first call under classLock, so every caller shares one cache,
// rooted in "NKHTTPRequestCache" under the app's caches folder.
std::shared_ptr<NKDownloadCache> NKDownloadCache::sharedCache() {
  static std::mutex classLock;
  static std::shared_ptr<NKDownloadCache> shared;
  std::lock_guard lock(classLock);
  if (!shared) {
    shared = std::make_shared<NKDownloadCache>();
    shared->setStoragePath(joinPath(platform::base::AppFolders::caches(), "NKHTTPRequestCache"));
  }
  return shared;
}

// ---- set-up ----------------------------------------------------------------------------

void NKDownloadCache::setStoragePath(const std::string& path) {
  // The failure is only recorded inside the locked block and raised after the lock is released.
  std::string failureName;
  std::string failureReason;
  {
    std::lock_guard lock(accessLock_);
    // Empties the session store under the previous root before switching, so session responses do
    // not linger there.
    if (storagePath_) clearCachedResponsesForStoragePolicy(NKCacheForSessionDurationCacheStoragePolicy);
    storagePath_ = path;
    // Checks the root before its two stores, so a failure on the root stops the loop before the
    // stores are tried.
    for (const std::string& directory : {path, joinPath(path, kSessionStore), joinPath(path, kPermanentStore)}) {
      if (FileManager::fileExists(directory)) {
        if (!FileManager::isDirectory(directory)) {
          failureName = NKCacheFileExistsAtCachePathException;
          failureReason = "Cannot create a directory for the cache at '" + directory + "', because a file already exists";
          break;
        }
        continue;
      }
      FileManager::createDirectory(directory, true);
      if (!FileManager::isDirectory(directory)) {
        failureName = NKCacheFailedToCreateCacheDirectoryException;
        failureReason = "Failed to create a directory for the cache at '" + directory + "'";
        break;
      }
    }
    // The new root's session store is emptied too, so session-duration responses from an earlier
    // run are not served.
    if (failureName.empty()) clearCachedResponsesForStoragePolicy(NKCacheForSessionDurationCacheStoragePolicy);
  }
  if (!failureName.empty()) platform::base::raise(failureName, failureReason);
}

std::optional<std::string> NKDownloadCache::storagePath() const {
  std::lock_guard lock(accessLock_);
  return storagePath_;
}

void NKDownloadCache::setDefaultCachePolicy(NKCachePolicy policy) {
  std::lock_guard lock(accessLock_);
  // NKUseDefaultCachePolicy is never stored; it becomes NKAskServerIfModifiedWhenStaleCachePolicy.
  defaultCachePolicy_ = policy == NKUseDefaultCachePolicy ? NKAskServerIfModifiedWhenStaleCachePolicy : policy;
}

NKCachePolicy NKDownloadCache::defaultCachePolicy() const {
  std::lock_guard lock(accessLock_);
  return defaultCachePolicy_;
}

void NKDownloadCache::setShouldRespectCacheControlHeaders(bool respect) {
  std::lock_guard lock(accessLock_);
  shouldRespectCacheControlHeaders_ = respect;
}

bool NKDownloadCache::shouldRespectCacheControlHeaders() const {
  std::lock_guard lock(accessLock_);
  return shouldRespectCacheControlHeaders_;
}

// ---- keys and paths --------------------------------------------------------------------

std::optional<std::string> NKDownloadCache::keyForURL(const Url& url) {
  std::string text = url.absoluteString();
  if (text.empty()) return std::nullopt;
  if (text.back() == '/') text.pop_back();
  return platform::base::md5Hex(text, platform::base::HexCase::Upper);
}

const std::vector<std::string>& NKDownloadCache::fileExtensionsToHandleAsHTML() {
  static const std::vector<std::string> extensions = {"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
  return extensions;
}

// The body file is named key.extension, with the case of the extension kept. No extension, or a
// script extension in any case ("PHP"), gives "html": "/index.php" becomes KEY.html and
// "/logo.PNG" becomes KEY.PNG.
std::optional<std::string> NKDownloadCache::bodyFileNameForURL(const Url& url) {
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  std::string extension = pathExtension(url);
  const auto& html = fileExtensionsToHandleAsHTML();
  if (extension.empty() || std::find(html.begin(), html.end(), platform::base::asciiToLower(extension)) != html.end()) extension = "html";
  return *key + "." + extension;
}

// Every policy other than session duration maps to the permanent store.
std::optional<std::string> NKDownloadCache::storePathForPolicy(NKCacheStoragePolicy policy) const {
  std::lock_guard lock(accessLock_);
  if (!storagePath_) return std::nullopt;
  return joinPath(*storagePath_, policy == NKCacheForSessionDurationCacheStoragePolicy ? kSessionStore : kPermanentStore);
}

std::optional<std::string> NKDownloadCache::pathToFile(const std::string& fileName) const {
  std::lock_guard lock(accessLock_);
  if (!storagePath_) return std::nullopt;
  // The session store is searched first, so a copy there shadows one in the permanent store.
  for (const char* store : {kSessionStore, kPermanentStore}) {
    std::string path = joinPath(joinPath(*storagePath_, store), fileName);
    if (FileManager::fileExists(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> NKDownloadCache::pathToCachedResponseDataForURL(const Url& url) {
  auto name = bodyFileNameForURL(url);
  if (!name) return std::nullopt;
  return pathToFile(*name);
}

std::optional<std::string> NKDownloadCache::pathToCachedResponseHeadersForURL(const Url& url) {
  auto key = keyForURL(url);
  if (!key) return std::nullopt;
  return pathToFile(*key + "." + kHeadersExtension);
}

// Unlike the reading paths, this path is built in the request's own store whether or not a file
// exists; nullopt when there is no storage path, URL or key.
std::optional<std::string> NKDownloadCache::pathToStoreCachedResponseHeadersForRequest(NKHTTPRequest& request) {
  auto url = request.url();
  auto store = storePathForPolicy(request.cacheStoragePolicy());
  auto key = url ? keyForURL(*url) : std::nullopt;
  if (!store || !key) return std::nullopt;
  return joinPath(*store, *key + "." + kHeadersExtension);
}

std::optional<std::string> NKDownloadCache::pathToStoreCachedResponseDataForRequest(NKHTTPRequest& request) {
  auto url = request.url();
  auto store = storePathForPolicy(request.cacheStoragePolicy());
  auto name = url ? bodyFileNameForURL(*url) : std::nullopt;
  if (!store || !name) return std::nullopt;
  return joinPath(*store, *name);
}

// ---- reading what is stored ----------------------------------------------------------------

std::optional<Dictionary> NKDownloadCache::storedHeadersForURL(const Url& url) {
  std::lock_guard lock(accessLock_);
  auto path = pathToCachedResponseHeadersForURL(url);
  if (!path) return std::nullopt;
  // A file that is missing, unreadable or whose root is not a dictionary all give nullopt.
  auto value = platform::base::readPropertyListFile(*path);
  if (!value || !value->asDictionary()) return std::nullopt;
  return *value->asDictionary();
}

std::optional<NKHeaderDictionary> NKDownloadCache::cachedResponseHeadersForURL(const Url& url) {
  auto stored = storedHeadersForURL(url);
  if (!stored) return std::nullopt;
  NKHeaderDictionary headers;
  // Every value is turned into a string, so the stored expiry and status-code entries appear as
  // text here.
  for (const auto& [name, value] : *stored) headers[name] = value.stringValue();
  return headers;
}

std::optional<std::string> NKDownloadCache::cachedResponseDataForURL(const Url& url) {
  std::lock_guard lock(accessLock_);
  auto path = pathToCachedResponseDataForURL(url);
  if (!path) return std::nullopt;
  return FileManager::readText(*path);
}

// ---- the policy decision ------------------------------------------------------------------------

bool NKDownloadCache::canUseCachedDataForRequest(NKHTTPRequest& request) {
  // Policies are bit flags, tested in a fixed order in which the first matching flag decides.
  // Do-not-read overrides everything, and don't-load answers true without checking that anything
  // is stored.
  NKCachePolicy policy = request.cachePolicy();
  if ((policy & NKDoNotReadFromCacheCachePolicy) != 0) return false;
  if ((policy & NKDontLoadCachePolicy) != 0) return true;
  auto url = request.url();
  if (!url) return false;
  std::lock_guard lock(accessLock_);
  // From here on, both a stored header dictionary and a body file must exist.
  if (!cachedResponseHeadersForURL(*url) || !pathToCachedResponseDataForURL(*url)) return false;
  if ((policy & NKOnlyLoadIfNotCachedCachePolicy) != 0) return true;
  // The fallback applies only once the request has completed, that is, after a load attempt.
  if (request.complete() && (policy & NKFallbackToCacheIfLoadFailsCachePolicy) != 0) return true;
  if ((policy & NKAskServerIfModifiedWhenStaleCachePolicy) != 0) return isCachedDataCurrentForRequest(request);
  if ((policy & NKAskServerIfModifiedCachePolicy) != 0) {
    // Without response headers from the server there is nothing to compare, so the stored copy is
    // not used yet.
    if (!request.responseHeaders()) return false;
    return isCachedDataCurrentForRequest(request);
  }
  return false;
}

bool NKDownloadCache::isCachedDataCurrentForRequest(NKHTTPRequest& request) {
  std::lock_guard lock(accessLock_);
  auto url = request.url();
  if (!storagePath_ || !url) return false;
  auto stored = storedHeadersForURL(*url);
  if (!stored || !pathToCachedResponseDataForURL(*url)) return false;
  // A 304 confirms the stored response at once, without comparing validators or checking expiry.
  if (request.responseStatusCode() == 304) return true;
  // A fresh answer (even while its body is still coming) only confirms the
  // stored one when both validators are unchanged.
  auto fresh = request.responseHeaders();
  if (fresh) {
    // Each validator must be present in both the stored and the fresh headers with equal text; a
    // missing one on either side counts as a change.
    for (const char* validator : {"Etag", "Last-Modified"}) {
      auto now = headerValue(fresh, validator);
      const Value* before = nullptr;
      // The stored keys are matched case-insensitively, with equivalence as neither key less than
      // the other; when several match, the last one scanned wins.
      for (const auto& [name, value] : *stored) {
        if (NKCaseInsensitiveLess{}(name, validator) || NKCaseInsensitiveLess{}(validator, name)) continue;
        before = &value;
      }
      if (!now || !before || before->stringValue() != *now) return false;
    }
  }
  if (shouldRespectCacheControlHeaders_) {
    // The expiry is written as seconds since 1970 by storeResponseForRequest. Stored at 1000.0 and
    // checked at 999.5, remaining is 0.5 and the copy is current; a remaining of exactly 0 also
    // counts as current.
    const Value* expires = stored->find(NKCacheExpiresHeader);
    if (!expires || !expires->isNumber()) return false;
    double remaining = expires->doubleValue() - platform::base::timeIntervalSince1970(platform::base::now());
    return remaining >= 0;
  }
  return true;
}

std::optional<platform::base::Date> NKDownloadCache::expiryDateForRequest(NKHTTPRequest& request, double maxAge) {
  return NKHTTPRequest::expiryDateForRequest(request, maxAge);
}

bool NKDownloadCache::serverAllowsResponseCachingForRequest(NKHTTPRequest& request) {
  auto headers = request.responseHeaders();
  if (auto control = headerValue(headers, "Cache-Control")) {
    // Directives are compared whole, so "max-age=0" or "private" never block storing; only an
    // exact "no-store" or "no-cache" does.
    for (const auto& directive : directives(*control)) {
      if (directive == "no-store" || directive == "no-cache") return false;
    }
  }
  if (auto pragma = headerValue(headers, "Pragma")) {
    for (const auto& directive : directives(*pragma)) {
      if (directive == "no-cache") return false;
    }
  }
  return true;
}

// ---- storing --------------------------------------------------------------------------------

void NKDownloadCache::storeResponseForRequest(NKHTTPRequest& request, double maxAge) {
  std::lock_guard lock(accessLock_);
  auto headers = request.responseHeaders();
  if (request.error() || !headers) return;
  if ((request.cachePolicy() & NKDoNotWriteToCacheCachePolicy) != 0) return;
  int status = request.responseStatusCode();
  // Only these statuses are stored; 304, 206 or 404, for example, return without touching the
  // stores.
  if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
  if (shouldRespectCacheControlHeaders_ && !serverAllowsResponseCachingForRequest(request)) return;
  auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
  auto dataPath = pathToStoreCachedResponseDataForRequest(request);
  // Both paths exist only when the storage path, the URL and its key all do, which is why the
  // keyForURL and bodyFileNameForURL results below can be dereferenced.
  if (!headersPath || !dataPath) return;

  Dictionary stored;
  bool compressed = request.isResponseCompressed();
  for (const auto& [name, value] : *headers) {
    if (compressed && platform::base::asciiToLower(name) == "content-encoding") continue;
    stored.set(name, Value(value));
  }
  // No expiry entry is written when no date is derived, and isCachedDataCurrentForRequest then
  // treats the copy as stale while cache-control headers are respected.
  if (auto expiry = expiryDateForRequest(request, maxAge)) {
    stored.set(std::string(NKCacheExpiresHeader), Value(platform::base::timeIntervalSince1970(*expiry)));
  }
  stored.set(std::string(NKCacheStatusCodeHeader), Value(status));
  // A response kept in the other store must not shadow this one (the
  // session store is looked in first).
  NKCacheStoragePolicy other = request.cacheStoragePolicy() == NKCacheForSessionDurationCacheStoragePolicy
                                   ? NKCachePermanentlyCacheStoragePolicy
                                   : NKCacheForSessionDurationCacheStoragePolicy;
  if (auto otherStore = storePathForPolicy(other)) {
    for (const auto& name : {*keyForURL(*request.url()) + "." + kHeadersExtension, *bodyFileNameForURL(*request.url())}) {
      std::string path = joinPath(*otherStore, name);
      // A file that is itself the download destination is kept, so the body about to be copied
      // from it is not deleted first.
      if (FileManager::fileExists(path) && path != request.downloadDestinationPath()) FileManager::removeItem(path);
    }
  }
  // The header file is written before the body; the final argument passed as false matches the
  // other writes in this file.
  platform::base::writePropertyListFile(Value(std::move(stored)), *headersPath, platform::base::PropertyListFormat::XML,
                                        false);

  std::string destination = request.downloadDestinationPath();
  // Without a download destination the in-memory body is written, and nothing is written when
  // there is none. When the destination already is the cache path, the body is already in place.
  if (destination.empty()) {
    if (auto body = request.responseData()) FileManager::writeData(*dataPath, *body, false);
  } else if (destination != *dataPath) {
    // Any earlier body file is removed first so that the copy can create it anew.
    if (FileManager::fileExists(*dataPath)) FileManager::removeItem(*dataPath);
    FileManager::copyItem(destination, *dataPath);
  }
}

void NKDownloadCache::updateExpiryForRequest(NKHTTPRequest& request, double maxAge) {
  // Only an existing header file in the request's own store is rewritten; every other entry is
  // kept and only the expiry is replaced. Nothing changes when no expiry date can be derived.
  auto path = pathToStoreCachedResponseHeadersForRequest(request);
  if (!path || !FileManager::fileExists(*path)) return;
  auto value = platform::base::readPropertyListFile(*path);
  if (!value || !value->asDictionary()) return;
  auto expiry = expiryDateForRequest(request, maxAge);
  if (!expiry) return;
  Dictionary stored = *value->asDictionary();
  stored.set(std::string(NKCacheExpiresHeader), Value(platform::base::timeIntervalSince1970(*expiry)));
  platform::base::writePropertyListFile(Value(std::move(stored)), *path, platform::base::PropertyListFormat::XML, false);
}

// ---- removing -----------------------------------------------------------------------------

void NKDownloadCache::removeCachedDataForRequest(NKHTTPRequest& request) {
  if (auto url = request.url()) removeCachedDataForURL(*url);
}

void NKDownloadCache::removeCachedDataForURL(const Url& url) {
  std::lock_guard lock(accessLock_);
  if (!storagePath_) return;
  // Both stores: a response moved from one store to the other leaves nothing behind.
  for (int pass = 0; pass < 2; ++pass) {
    // Each lookup returns the first store holding the file, so the first pass removes the session
    // copy and the second pass removes the permanent one left behind.
    if (auto path = pathToCachedResponseHeadersForURL(url)) FileManager::removeItem(*path);
    if (auto path = pathToCachedResponseDataForURL(url)) FileManager::removeItem(*path);
  }
}

void NKDownloadCache::clearCachedResponsesForStoragePolicy(NKCacheStoragePolicy policy) {
  std::string failureName;
  std::string failureReason;
  {
    std::lock_guard lock(accessLock_);
    auto store = storePathForPolicy(policy);
    // A missing root or store is not an error; the call simply returns.
    if (!store || !FileManager::isDirectory(*store)) return;
    auto entries = FileManager::contentsOfDirectory(*store);
    if (!entries) {
      failureName = NKCacheFailedToTraverseCacheDirectoryException;
      failureReason = "Listing cache directory failed at path '" + *store + "'";
    } else {
      for (const auto& entry : *entries) {
        // Removal stops at the first entry that fails, leaving the later entries in place; the
        // exception is raised only after the lock is released.
        if (!FileManager::removeItem(joinPath(*store, entry))) {
          failureName = NKCacheFailedToRemoveCacheFileException;
          failureReason = "Failed to remove cached data at path '" + *store + "'";
          break;
        }
      }
    }
  }
  if (!failureName.empty()) platform::base::raise(failureName, failureReason);
}

}  // namespace courier::http
