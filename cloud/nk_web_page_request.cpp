/*
 * Fetches a web page and, when its reply is HTML or CSS, the resources it refers to, then rewrites
 * the references to point at what was fetched. requestFinished sends the body to parseAsHTML or
 * parseAsCSS, which fill resourceList_ through addURLToFetch. startFetching runs one child
 * NKWebPageRequest per entry, on a network queue or one after another when synchronous, and each
 * success lands in resourceList_. completeAfterResources then rewrites and saves the body through
 * finishFetching, rewriteStyleSheet and contentForExternalURL, and finishes. Children have their
 * page as delegate and progress delegate, and the page passes their callbacks up to the top page's
 * delegates; shared fields are read and written under cancelledLock().
 */
#include "cloud/nk_web_page_request.h"

#include <algorithm>

#include "cloud/nk_cloud_errors.h"
#include "cloud/nk_request_property.h"
#include "cloud/nk_response_media_type.h"
#include "http/nk_http_request_errors.h"
#include "http/nk_progress_monitor.h"
#include "platform/base/app_folders.h"
#include "platform/base/digest_hex.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"

namespace courier::cloud {

using http::NKHTTPRequest;
using http::NKNetworkQueue;
using platform::base::Error;

void NKWebPageRequest::initWithURL(std::optional<Url> url) {
  NKHTTPRequest::initWithURL(std::move(url));
  std::lock_guard lock(cancelledLock());
  // True by default; startFetching and fetchSynchronously read it to decide whether one failed
  // resource fails the whole page.
  shouldIgnoreExternalResourceErrors_ = true;
}

std::shared_ptr<NKWebPageRequest> NKWebPageRequest::requestWithURL(std::optional<Url> url) {
  return NKHTTPRequest::make<NKWebPageRequest>(std::move(url));
}

// Copies made by the engine stay of this class.
std::shared_ptr<NKHTTPRequest> NKWebPageRequest::makeRequestOfSameClass(std::optional<Url> url) const {
  return NKHTTPRequest::make<NKWebPageRequest>(std::move(url));
}

// ---- properties ----------------------------------------------------------------------------------

NK_REQUEST_PROPERTY(NKWebPageRequest, int, urlReplacementMode, setUrlReplacementMode)
NK_REQUEST_PROPERTY(NKWebPageRequest, bool, shouldIgnoreExternalResourceErrors, setShouldIgnoreExternalResourceErrors)

std::shared_ptr<NKWebPageRequest> NKWebPageRequest::parentRequest() const {
  std::lock_guard lock(cancelledLock());
  // The parent is held weakly: null for a top page and once the parent is gone.
  return parentRequest_.lock();
}
void NKWebPageRequest::setParentRequest(const std::shared_ptr<NKWebPageRequest>& parent) {
  std::lock_guard lock(cancelledLock());
  parentRequest_ = parent;
}
std::shared_ptr<NKNetworkQueue> NKWebPageRequest::externalResourceQueue() const {
  std::lock_guard lock(cancelledLock());
  return externalResourceQueue_;
}
std::map<std::string, std::optional<NKWebPageRequest::Resource>> NKWebPageRequest::resourceList() const {
  std::lock_guard lock(cancelledLock());
  // A copy, taken under the lock.
  return resourceList_;
}
NKWebPageRequest::ContentKind NKWebPageRequest::webContentType() const {
  std::lock_guard lock(cancelledLock());
  return webContentType_;
}

// ---- arrival -------------------------------------------------------------------------------------

void NKWebPageRequest::requestFinished() {
  std::lock_guard lock(cancelledLock());
  // Marked incomplete while processing; finishNormally marks it complete again.
  setComplete(false);
  // Requests with a mainRequest() and replies served from the cache are passed on as they are,
  // without looking for resources.
  if (mainRequest() || didUseCachedResponse()) {
    finishNormally();
    return;
  }
  std::string type = responseMediaType(*this);
  if (type == "text/html" || type == "text/xhtml" || type == "text/xhtml+xml" || type == "application/xhtml+xml") {
    parseAsHTML();
  } else if (type == "text/css") {
    parseAsCSS();
  } else {
    // Any other media type finishes as it is.
    finishNormally();
  }
}

// finishNormally calls the base version itself, and an error set through failWithError or
// failProcessing lets this call through.
void NKWebPageRequest::markAsFinished() {
  // Until the resources are in, only a failure ends the operation.
  if (error()) NKHTTPRequest::markAsFinished();
}

void NKWebPageRequest::finishNormally() {
  // Complete first, then the base class's finished handling, then the operation is marked
  // finished.
  setComplete(true);
  NKHTTPRequest::requestFinished();
  NKHTTPRequest::markAsFinished();
}

void NKWebPageRequest::failProcessing(std::int64_t code, const std::string& description, const Error* underlying) {
  // Processing errors go in the HTTP request error domain with the given code; the cause, when
  // given, is attached.
  Error error(http::NKHTTPRequestErrorDomain, code, description);
  if (underlying) error.setUnderlyingError(*underlying);
  failWithError(error);
}

void NKWebPageRequest::parseAsCSS() {
  std::lock_guard lock(cancelledLock());
  webContentType_ = ContentKind::CSS;
  std::optional<std::string> text;
  // A page saved to disk is read back as text, and a read failure carries the file error as its
  // cause.
  if (std::string path = downloadDestinationPath(); !path.empty()) {
    Error readError;
    text = platform::base::FileManager::readText(path, &readError);
    if (!text) {
      failProcessing(NKWebPageUnreadableResponseErrorType, "Unable to read HTML string from response", &readError);
      return;
    }
  } else {
    text = responseData();
  }
  // No body in memory fails the same way, without a cause.
  if (!text) {
    failProcessing(NKWebPageUnreadableResponseErrorType, "Unable to read HTML string from response");
    return;
  }
  resourceList_.clear();
  for (const auto& reference : CSSURLsFromString(*text)) addURLToFetch(reference);
  // A sheet with no fetchable references finishes at once.
  if (resourceList_.empty()) {
    finishNormally();
  } else {
    startFetching();
  }
}

// Compares absolute strings with the page's URL, its original URL and the pages above it, so both
// a redirect target and the first address count.
bool NKWebPageRequest::isPageOrAncestor(const Url& target) const {
  std::lock_guard lock(cancelledLock());
  for (const auto& known : {url(), originalURL()}) {
    if (known && known->absoluteString() == target.absoluteString()) return true;
  }
  return std::find(ancestorURLs_.begin(), ancestorURLs_.end(), target.absoluteString()) != ancestorURLs_.end();
}

void NKWebPageRequest::addURLToFetch(const std::string& written) {
  std::string text = platform::base::trim(written);
  // Texts under five characters, such as "a.js", and data: URLs in any case are skipped.
  if (text.size() < 5 || platform::base::asciiToLower(text.substr(0, 5)) == "data:") return;
  // Keyed by the trimmed text as written: repeats collapse, but one URL written two ways gets two
  // entries.
  if (resourceList_.count(text)) return;
  auto base = url();
  // Resolved against the page's URL; without one nothing is added, which is why startFetching can
  // dereference url().
  auto target = base ? Url::resolve(text, *base) : std::nullopt;
  if (!target) return;
  // Only web resources: "file:", "javascript:" and the like are never fetched.
  if (target->scheme() != "http" && target->scheme() != "https") return;
  // A page that refers to itself (or to a page above it) is fetched once.
  auto withoutFragment = Url::parse(target->absoluteString().substr(0, target->absoluteString().find('#')));
  if (!withoutFragment || isPageOrAncestor(*withoutFragment)) return;
  // nullopt until a fetch succeeds; contentForExternalURL leaves such references as written.
  resourceList_[text] = std::nullopt;
}

// ---- fetching ------------------------------------------------------------------------------------

void NKWebPageRequest::startFetching() {
  std::lock_guard lock(cancelledLock());
  // The page itself as a shared pointer, given to each child as parent and delegate.
  auto me = std::static_pointer_cast<NKWebPageRequest>(shared_from_this());
  std::vector<std::shared_ptr<NKWebPageRequest>> resources;
  auto base = url();
  // The pages a resource must not fetch again, known before it runs (it
  // never has to take its page's lock while holding its own).
  std::vector<std::string> ancestors = ancestorURLs_;
  for (const auto& known : {url(), originalURL()}) {
    if (known) ancestors.push_back(known->absoluteString());
  }
  // What this page answers its resources: the top page what its delegate
  // answers, a page below it what its page gave it when it was made.
  if (parentRequest_.expired()) {
    // Fixed once per start and copied to every child below.
    auto target = std::dynamic_pointer_cast<http::NKHTTPRequestDelegate>(delegate());
    forwardedAnswers_ = target ? ForwardedAnswers{target->respondsToRequestWillRedirectToURL(),
                                                  target->respondsToRequestDidReceiveData(),
                                                  target->respondsToAuthenticationNeededForRequest(),
                                                  target->respondsToProxyAuthenticationNeededForRequest()}
                               : ForwardedAnswers{};
  }
  for (const auto& [key, entry] : resourceList_) {
    // Each key was resolvable when it was added, so base is set.
    auto resource = NKWebPageRequest::requestWithURL(Url::resolve(key, *base));
    resource->setRequestHeaders(requestHeaders());
    resource->setDownloadCache(downloadCache());
    resource->setCachePolicy(cachePolicy());
    resource->setCacheStoragePolicy(cacheStoragePolicy());
    resource->setTimeOutSeconds(timeOutSeconds());
    platform::base::Dictionary info;
    // The key travels in the user info so externalResourceFetchSucceeded can find its entry.
    info.set("Path", key);
    resource->setUserInfo(info);
    resource->setParentRequest(me);
    resource->ancestorURLs_ = ancestors;  // not started yet: nobody else reads them
    resource->forwardedAnswers_ = forwardedAnswers_;
    resource->setUrlReplacementMode(urlReplacementMode_);
    resource->setShouldIgnoreExternalResourceErrors(shouldIgnoreExternalResourceErrors_);
    resource->setShouldResetDownloadProgress(false);
    resource->setDelegate(me);
    resource->setDownloadProgressDelegate(me);
    resource->setUploadProgressDelegate(me);
    // When the page is saved to disk, each resource is saved too, at a cache path.
    if (!downloadDestinationPath().empty()) resource->setDownloadDestinationPath(cachePathForRequest(*resource));
    resources.push_back(resource);
  }
  if (isSynchronous()) {
    fetchSynchronously(resources);
    return;
  }
  // A queue from an earlier start is reset before a new one replaces it.
  if (externalResourceQueue_) externalResourceQueue_->reset();
  externalResourceQueue_ = NKNetworkQueue::queue();
  auto& queue = *externalResourceQueue_;
  queue.setDelegate(me);
  // The same flag decides whether one failure cancels the rest; externalResourceFetchFailed reads
  // it back from the queue.
  queue.setShouldCancelAllRequestsOnFailure(shouldIgnoreExternalResourceErrors_);
  queue.setShowAccurateProgress(showAccurateProgress());
  queue.setQueueDidFinishSelector(
      NKNetworkQueue::QueueSelector("finishedFetchingExternalResources:", &NKWebPageRequest::finishedFetchingExternalResources));
  queue.setRequestDidFinishSelector(
      NKNetworkQueue::RequestSelector("externalResourceFetchSucceeded:", &NKWebPageRequest::externalResourceFetchSucceeded));
  queue.setRequestDidFailSelector(
      NKNetworkQueue::RequestSelector("externalResourceFetchFailed:", &NKWebPageRequest::externalResourceFetchFailed));
  for (const auto& resource : resources) queue.addOperation(resource);
  queue.go();
}

// A synchronous page cannot wait for the queue's reports on the main thread
// (the caller may be the main thread, turning only the private mode): its
// resources run one after the other right here.
void NKWebPageRequest::fetchSynchronously(const std::vector<std::shared_ptr<NKWebPageRequest>>& resources) {
  for (const auto& resource : resources) {
    resource->startSynchronous();
    // A failed resource with the flag unset is passed over: its entry stays nullopt and its
    // reference keeps its text.
    if (!resource->error()) {
      externalResourceFetchSucceeded(*resource);
    } else if (shouldIgnoreExternalResourceErrors()) {
      failWithError(*resource->error());
      return;
    }
  }
  completeAfterResources();
}

// Every resource is in: rewrite, save, store and finish. The request's
// thread, lock held.
void NKWebPageRequest::completeAfterResources() {
  std::lock_guard lock(cancelledLock());
  finishFetching();  // frees an HTML page's document in every case
  rewriteStyleSheet();
  // A rewrite or save failure has already failed the request.
  if (error()) return;
  // The page's bar shows it all done once its resources are in too.
  if (!parentRequest()) {
    std::weak_ptr<platform::base::Object> indicator = downloadProgressDelegate();
    http::NKProgressMonitor::updateProgressIndicator(indicator, contentLength(), contentLength());
  }
  // Content-Encoding is dropped in every mode, rewritten or not.
  auto headers = responseHeaders().value_or(http::NKHeaderDictionary{});
  headers.erase("Content-Encoding");
  setResponseHeaders(headers);
  // Only a rewritten page is stored in the download cache.
  if (urlReplacementMode_ != 0) {
    if (auto cache = downloadCache()) cache->storeResponseForRequest(*this, secondsToCache());
  }
  finishNormally();
}

void NKWebPageRequest::externalResourceFetchSucceeded(NKHTTPRequest& request) {
  // The key is the written text that startFetching put in the user info.
  std::string key = request.userInfo().get("Path").stringValue();
  Resource resource;
  auto headers = request.responseHeaders().value_or(http::NKHeaderDictionary{});
  auto type = headers.find("Content-Type");
  // Replies without a Content-Type are filed as application/octet-stream.
  resource.contentType = type != headers.end() ? type->second : "application/octet-stream";
  std::lock_guard lock(cancelledLock());
  // The page's own destination decides the form: a file path when pages go to disk, the bytes
  // otherwise.
  if (!downloadDestinationPath().empty()) {
    resource.dataPath = request.downloadDestinationPath();
  } else {
    resource.data = request.responseData();
  }
  // Keys no longer in the list are ignored.
  if (resourceList_.count(key)) resourceList_[key] = std::move(resource);
}

void NKWebPageRequest::externalResourceFetchFailed(NKHTTPRequest& request) {
  auto queue = externalResourceQueue();
  // The page fails only when the queue cancels on failure; otherwise the resource's entry stays
  // nullopt.
  if (queue && queue->shouldCancelAllRequestsOnFailure() && request.error()) failWithError(*request.error());
}

void NKWebPageRequest::finishedFetchingExternalResources(NKNetworkQueue&) {
  // The captured pointer keeps the page alive until the block runs.
  auto me = std::static_pointer_cast<NKWebPageRequest>(shared_from_this());
  // The rewriting belongs on the request's own thread, like its other steps.
  performOnRequestThread([me] {
    std::lock_guard lock(me->cancelledLock());
    // A failed page only frees its tree; nothing is rewritten or stored.
    if (me->error()) {
      me->finishFetching();  // frees the document
      return;
    }
    me->completeAfterResources();
  });
}

// ---- rewriting ---------------------------------------------------------------------------------------

void NKWebPageRequest::rewriteStyleSheet() {
  // Only a style sheet reply with a non-zero mode and no error is rewritten.
  if (webContentType_ != ContentKind::CSS || urlReplacementMode_ == 0 || error()) return;
  std::string path = downloadDestinationPath();
  // Read from the saved file or from the body in memory.
  std::optional<std::string> text = path.empty() ? responseData() : platform::base::FileManager::readText(path);
  if (!text) {
    failProcessing(NKWebPageProcessingErrorType, "Error: unable to read response CSS from disk");
    return;
  }
  // Fetched references are replaced; the others stay as written.
  std::string rewritten = replacingCSSURLs(*text, [&](const std::string& key) { return contentForExternalURL(key); });
  if (path.empty()) {
    setRawResponseData(rewritten);
  } else if (!platform::base::FileManager::writeData(path, rewritten, false)) {
    failProcessing(NKWebPageProcessingErrorType, "Error: unable to write response CSS to disk");
  }
}

// Mode 2 gives a path relative to the page's file: page "/c/page.html" and resource "/c/r.html"
// give "r.html", and a resource held only in memory gives nullopt. Other modes give a data URL:
// "data:", the type, ";base64," and the Base64 of the bytes.
std::optional<std::string> NKWebPageRequest::contentForExternalURL(const std::string& key) const {
  std::lock_guard lock(cancelledLock());
  auto it = resourceList_.find(key);
  // Not fetched (or not fetchable): the reference keeps its text.
  if (it == resourceList_.end() || !it->second) return std::nullopt;
  const Resource& resource = *it->second;
  if (urlReplacementMode_ == 2) {
    if (!resource.dataPath) return std::nullopt;
    return relativePathTo(*resource.dataPath, downloadDestinationPath());
  }
  std::optional<std::string> bytes = resource.dataPath ? platform::base::FileManager::readText(*resource.dataPath) : resource.data;
  // A file that cannot be read back, or an empty type, leaves the reference as written.
  if (!bytes || resource.contentType.empty()) return std::nullopt;
  return "data:" + resource.contentType + ";base64," + base64forData(*bytes);
}

std::string NKWebPageRequest::cachePathForRequest(NKHTTPRequest& request) const {
  // The download cache's own path comes first.
  if (auto cache = downloadCache()) {
    if (auto path = cache->pathToStoreCachedResponseDataForRequest(request)) return *path;
  }
  auto target = request.url();
  // Otherwise the caches folder plus the upper-case MD5 hex of the URL, with ".html" whatever the
  // resource's type.
  return platform::base::AppFolders::caches() + "/" +
         platform::base::md5Hex(target ? target->absoluteString() : std::string(), platform::base::HexCase::Upper) +
         ".html";
}

// ---- forwarding -------------------------------------------------------------------------------------------

std::shared_ptr<http::NKHTTPRequestDelegate> NKWebPageRequest::topDelegate() const {
  // A child answers to its page, which passes the call on again, so callbacks climb to the top
  // page's delegate with the child as argument.
  if (auto parent = parentRequest()) return parent;
  return std::dynamic_pointer_cast<http::NKHTTPRequestDelegate>(delegate());
}

std::shared_ptr<http::NKProgressDelegate> NKWebPageRequest::topProgressDelegate(bool upload) const {
  if (auto parent = parentRequest()) return parent;
  return std::dynamic_pointer_cast<http::NKProgressDelegate>(upload ? uploadProgressDelegate()
                                                                    : downloadProgressDelegate());
}

void NKWebPageRequest::requestStarted(NKHTTPRequest& request) {
  if (auto target = topDelegate()) target->requestStarted(request);
}
void NKWebPageRequest::requestDidReceiveResponseHeaders(NKHTTPRequest& request, const http::NKHeaderDictionary& headers) {
  if (auto target = topDelegate()) target->requestDidReceiveResponseHeaders(request, headers);
}
void NKWebPageRequest::requestFinished(NKHTTPRequest& request) {
  if (auto target = topDelegate()) target->requestFinished(request);
}
void NKWebPageRequest::requestFailed(NKHTTPRequest& request) {
  if (auto target = topDelegate()) target->requestFailed(request);
}
void NKWebPageRequest::requestWillRedirectToURL(NKHTTPRequest& request, const Url& url) {
  if (auto target = topDelegate()) target->requestWillRedirectToURL(request, url);
}
// The respondsTo answers come from forwardedAnswers_, fixed in startFetching, not from asking the
// delegate each time.
bool NKWebPageRequest::respondsToRequestWillRedirectToURL() const { return forwardedAnswers_.redirect; }
void NKWebPageRequest::requestDidReceiveData(NKHTTPRequest& request, const std::string& data) {
  if (auto target = topDelegate()) target->requestDidReceiveData(request, data);
}
bool NKWebPageRequest::respondsToRequestDidReceiveData() const { return forwardedAnswers_.data; }
void NKWebPageRequest::authenticationNeededForRequest(NKHTTPRequest& request) {
  if (auto target = topDelegate()) target->authenticationNeededForRequest(request);
}
bool NKWebPageRequest::respondsToAuthenticationNeededForRequest() const { return forwardedAnswers_.authentication; }
void NKWebPageRequest::proxyAuthenticationNeededForRequest(NKHTTPRequest& request) {
  if (auto target = topDelegate()) target->proxyAuthenticationNeededForRequest(request);
}
bool NKWebPageRequest::respondsToProxyAuthenticationNeededForRequest() const { return forwardedAnswers_.proxyAuthentication; }

void NKWebPageRequest::requestDidReceiveBytes(NKHTTPRequest& request, std::int64_t bytes) {
  // Progress climbs the same way, to the top page's download or upload delegate.
  if (auto target = topProgressDelegate(false)) target->requestDidReceiveBytes(request, bytes);
}
void NKWebPageRequest::requestIncrementDownloadSizeBy(NKHTTPRequest& request, std::int64_t newLength) {
  if (auto target = topProgressDelegate(false)) target->requestIncrementDownloadSizeBy(request, newLength);
}
void NKWebPageRequest::requestDidSendBytes(NKHTTPRequest& request, std::int64_t bytes) {
  if (auto target = topProgressDelegate(true)) target->requestDidSendBytes(request, bytes);
}
void NKWebPageRequest::requestIncrementUploadSizeBy(NKHTTPRequest& request, std::int64_t newLength) {
  if (auto target = topProgressDelegate(true)) target->requestIncrementUploadSizeBy(request, newLength);
}

}  // namespace courier::cloud
