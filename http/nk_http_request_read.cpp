// Reading the response: stream events, headers, cookies, keep-alive,
// redirects, the silent retry on a dropped kept-alive connection, answers
// from the download cache, and tearing a transfer down.

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "http/nk_connection_pool.h"
#include "http/nk_file_output.h"
#include "http/nk_http_request.h"
#include "http/nk_http_request_closures.h"
#include "platform/base/strings.h"
#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/stream_error.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"

namespace courier::http {

using platform::base::Url;
using platform::base::formatString;
using platform::net::HttpMessage;
using platform::threads::Clock;

bool nkShouldUpdateNetworkActivityIndicator();

namespace {

// Decimal digits only, as the stream reads the length that frames a body
// ("0100" is a hundred; "0x10", signs and blanks inside are malformed).
// Repeated values must agree. nullopt for a malformed length: only a
// bodiless answer (HEAD, 304) or a chunked one can carry it this far, and
// there it frames nothing, so it counts as absent.
std::optional<std::uint64_t> parseLength(std::string_view text) {
  std::optional<std::uint64_t> length;
  while (true) {
    auto comma = text.find(',');
    auto item = text.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty() || item.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : item) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX) || (length && *length != value)) return std::nullopt;
    length = value;
    if (comma == std::string_view::npos) return length;
    text.remove_prefix(comma + 1);
  }
}

// Reads an integer after skipping blanks; returns false when none.
bool readInteger(const std::string& text, std::size_t& pos, long& value) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  std::size_t start = pos;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos == start || (pos == start + 1 && !std::isdigit(static_cast<unsigned char>(text[start])))) {
    pos = start;
    return false;
  }
  value = std::strtol(text.c_str() + start, nullptr, 10);
  return true;
}

// "bytes 400-999/1000" -> first 400, total 1000; "bytes */1000" -> total only.
struct ContentRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> total;
};
ContentRange parseContentRange(const std::string& value) {
  ContentRange range;
  std::string text = platform::base::asciiToLower(value);
  auto pos = text.find("bytes");
  if (pos == std::string::npos) return range;
  pos += 5;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    range.first = std::strtoull(text.c_str() + pos, nullptr, 10);
  }
  auto slash = text.find('/', pos);
  if (slash != std::string::npos && slash + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[slash + 1]))) {
    range.total = std::strtoull(text.c_str() + slash + 1, nullptr, 10);
  }
  return range;
}


}  // namespace

// ---- event entry --------------------------------------------------------------------

void NKHTTPRequest::handleNetworkEvent(const platform::net::ReadStream* stream, platform::net::StreamEvent event) {
  auto keep = self();
  bool redirect = false;
  bool authenticate = false;
  {
    std::lock_guard lock(cancelledLock_);
    // An event of an abandoned attempt's stream that was already on its way.
    if (stream != live().readStream.get()) return;
    if (complete_ || cancelled_) return;
    switch (event) {
      case platform::net::kStreamEventEndEncountered:
        handleStreamComplete();
        break;
      case platform::net::kStreamEventErrorOccurred:
        handleStreamError();
        break;
      case platform::net::kStreamEventHasBytesAvailable:
        handleBytesAvailable();
        break;
      default:
        break;
    }
    performThrottling();
    redirect = downloadComplete_ && needsRedirect_ && !error_;
    authenticate = downloadComplete_ && authenticationNeeded_ != 0 && !error_;
  }
  if (redirect) {
    if (!willAskDelegateToConfirmRedirect()) performRedirect();
  } else if (authenticate) {
    attemptToApplyCredentialsAndResume();
  }
}

// ---- headers ------------------------------------------------------------------------------

void NKHTTPRequest::readResponseHeaders() {
  authenticationNeeded_ = 0;
  if (!live().readStream) return;
  auto head = live().readStream->responseHeader();
  if (!head || !head->isHeaderComplete()) return;
  // Kept as read; the header map is made from it only when someone asks.
  responseHead_.emplace(*head);
  responseHeaders_.reset();
  responseStatusCode_ = head->responseStatusCode();
  responseStatusMessage_ = head->responseStatusLine();

  if (auto cache = downloadCache_.lock()) {
    if (cache->canUseCachedDataForRequest(*this)) {
      cache->updateExpiryForRequest(*this, secondsToCache_);
      endExchangeForCachedAnswer(*head);
      useDataFromCache();
      return;
    }
  }
  if (responseStatusCode_ == 401) authenticationNeeded_ = 1;
  if (responseStatusCode_ == 407) authenticationNeeded_ = 2;
  if (authenticationNeeded_ != 0) {
    noteChallengeResponse(*head);
  } else {
    rememberBasicCredentials();
    shareProxyCredentials();
    if (!acceptAuthenticationProof(*head)) return;
  }

  parseStringEncodingFromHeaders();

  // A 407 is the proxy's answer, never the site's: its cookies are not the site's.
  if (url_ && responseStatusCode_ != 407) {
    storeCookies(&CookieLists::response, platform::net::Cookie::cookiesFromResponse(*head, *url_));
    const auto& received = cookieLists().response;
    if (useCookiePersistence_ && !received.empty()) {
      platform::net::CookieStorage::shared().setCookies(received, *url_);
      for (const auto& cookie : received) addSessionCookie(cookie);
    }
  }

  bool redirecting = willRedirect();
  if (error_) return;  // a refused redirect target
  if (!redirecting) {
    decideResume(*head);
    auto main = mainRequest_.lock();
    NKHTTPRequest& receiving = main ? *main : *this;
    std::string joined;
    const auto lengthHeader = responseHeaderView("Content-Length", joined);
    auto parsedLength = lengthHeader ? parseLength(*lengthHeader) : std::nullopt;
    bool hasLength = parsedLength.has_value();
    // Without a length, a download measured in bytes becomes one unit; one
    // measured in units from the start has nothing to announce.
    bool becameOneUnit = false;
    if (hasLength) {
      std::uint64_t length = *parsedLength;
      if (main && allowCompressedResponse_ && showAccurateProgress_ && shouldResetDownloadProgress_ && length == 20) {
        // A compressed HEAD answer says nothing useful about the real size.
        main->setShowAccurateProgress(false);
      } else if (main) {
        main->setContentLength(length);
      } else {
        contentLength_ = length;
      }
    } else if (showAccurateProgress_ && shouldResetDownloadProgress_) {
      if (main) main->setShowAccurateProgress(false); else showAccurateProgress_ = false;
      becameOneUnit = true;
    }
    if (shouldResetDownloadProgress_ && (hasLength || becameOneUnit)) {
      transferMonitor()->responseLengthKnown(*this, receiving, hasLength);
    }
  }
  if (shouldAttemptPersistentConnection_) parseKeepAlive(*head);
  requestReceivedResponseHeaders();
}

// The stored response answers the request while its exchange is still
// open: the exchange ends as a complete one would, so the request stops
// counting as network activity and a bodiless answer (a 304) leaves its
// connection for the next request. A body that was not read closes it.
void NKHTTPRequest::endExchangeForCachedAnswer(const HttpMessage& response) {
  bool bodyless = responseStatusCode_ == 304 || requestMethod_ == "HEAD";
  connectionCanBeReused_ = false;
  if (bodyless && shouldAttemptPersistentConnection_) parseKeepAlive(response);
  stopStatusTimer();
  if (connectionCanBeReused_ && connectionInfo_) {
    std::lock_guard poolLock(NKConnectionPool::shared().lock());
    connectionInfo_->request.reset();
    connectionInfo_->expires = Clock::now() + persistentConnectionTimeoutSeconds_;
  } else {
    leaveConnection(true);
  }
  destroyReadStream();
}

void NKHTTPRequest::parseKeepAlive(const HttpMessage& response) {
  std::string joined;
  const std::string_view connection = response.headerFieldView("Connection", joined).value_or("");
  bool http10 = response.version() == platform::net::kHTTPVersion1_0;
  if ((http10 && !platform::net::equalsIgnoringCase(connection, "keep-alive")) ||
      platform::net::equalsIgnoringCase(connection, "close")) {
    return;
  }
  auto keepAlive = response.headerFieldValue("Keep-Alive");
  if (!keepAlive) {
    connectionCanBeReused_ = true;
    return;
  }
  // "timeout=T, max=M" read the way it was always read: the time-out must
  // come first, and only a maximum above 5 makes the connection reusable.
  const std::string& text = *keepAlive;
  std::size_t pos = 0;
  long timeout = 0;
  long max = 0;
  if (text.compare(0, 8, "timeout=") == 0) pos = 8;
  readInteger(text, pos, timeout);
  auto maxAt = text.find("max=", pos);
  if (maxAt != std::string::npos) {
    pos = maxAt + 4;
    readInteger(text, pos, max);
  }
  if (max > 5) {
    connectionCanBeReused_ = true;
    persistentConnectionTimeoutSeconds_ = static_cast<double>(timeout);
  }
}

const NKHeaderDictionary* NKHTTPRequest::responseHeaderMap() const {
  if (!responseHeaders_ && responseHead_) {
    responseHeaders_ = std::make_unique<NKHeaderDictionary>(responseHead_->dictionary());
  }
  return responseHeaders_.get();
}

std::optional<std::string> NKHTTPRequest::responseHeaderValue(std::string_view name) const {
  std::string joined;
  const auto found = responseHeaderView(name, joined);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

std::optional<std::string_view> NKHTTPRequest::responseHeaderView(std::string_view name, std::string& joined) const {
  if (responseHeaders_) {
    auto it = responseHeaders_->find(name);
    if (it == responseHeaders_->end()) return std::nullopt;
    return std::string_view(it->second);
  }
  return responseHead_ ? responseHead_->view(name, joined) : std::nullopt;
}

void NKHTTPRequest::parseStringEncodingFromHeaders() {
  platform::base::Encoding encoding = static_cast<platform::base::Encoding>(0);
  std::string joined;
  // Only the character set is wanted here, not the MIME type.
  parseMimeType(nullptr, &encoding, responseHeaderView("Content-Type", joined));
  responseEncoding_ = static_cast<std::uint64_t>(encoding) != 0 ? encoding : defaultResponseEncoding_;
}

// A resumed download continues the partial file only when the server picks
// up exactly where the file ends; everything else must not be appended.
void NKHTTPRequest::decideResume(const HttpMessage& response) {
  resume_ = Resume::kNone;
  if (fileDownload().downloadDestinationPath.empty() || partialDownloadSize_ == 0) return;
  if (requestHeaders_.find("Range") == requestHeaders_.end() && !request_->headerFieldValue("Range")) return;
  auto range = parseContentRange(response.headerFieldValue("Content-Range").value_or(""));
  int status = responseStatusCode_;
  if (status == 206) {
    resume_ = range.first && *range.first == partialDownloadSize_ ? Resume::kAppend : Resume::kRestart;
  } else if (status == 416) {
    resume_ = range.total && *range.total == partialDownloadSize_ ? Resume::kAlreadyComplete : Resume::kRestart;
  } else {
    resume_ = Resume::kTruncate;
  }
  if (resume_ == Resume::kTruncate) {
    transferMonitor()->incrementDownloadSizeBy(*this, -static_cast<std::int64_t>(partialDownloadSize_));
    partialDownloadSize_ = 0;
  }
}

// ---- redirects ------------------------------------------------------------------------

bool NKHTTPRequest::willRedirect() {
  if (!shouldRedirect_ || !haveResponseHead()) return false;
  const std::optional<std::string> location = responseHeaderValue("Location");
  if (!location) return false;
  int status = responseStatusCode_;
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return false;

  auto target = url_ ? Url::resolve(*location, *url_) : std::nullopt;
  if (!target || (target->scheme() != "http" && target->scheme() != "https") || target->host().empty()) {
    cancelLoad();
    failWithError(makeNKError(NKUnableToCreateRequestErrorType,
                              formatString(nk_error_text::kUnsupportedRedirectFormat, *location)));
    return false;
  }
  requestRedirected();
  forgetCredentialsForOtherOrigin(*target);
  if (status == 303 || ((status == 301 || status == 302) && !shouldUseRFC2616RedirectBehaviour_)) {
    requestMethod_ = "GET";
    if (upload_) {
      upload_->postBody.reset();
      upload_->compressedPostBody.reset();
    }
    postLength_ = 0;
    // A body streamed from a file must not follow the request either.
    shouldStreamPostDataFromDisk_ = false;
    NKRequestHeaders kept;
    for (const char* name : {"User-Agent", "Accept"}) {
      auto it = requestHeaders_.find(name);
      if (it != requestHeaders_.end()) kept.insert(*it);
    }
    requestHeaders_ = std::move(kept);
    haveBuiltRequestHeaders_ = false;
  } else {
    // Method, body and headers stay; the cookies are those of the new URL,
    // computed once the URL has changed.
    requestHeaders_.erase("Cookie");
    rebuildCookieHeader_ = true;
  }
  redirectURL_ = *target;
  needsRedirect_ = true;
  if (cookies_) cookies_->request.clear();
  return true;
}

bool NKHTTPRequest::willAskDelegateToConfirmRedirect() {
  std::lock_guard lock(cancelledLock_);
  if (!delegateConfirmsRedirect() || !redirectURL_) return false;
  Url target = *redirectURL_;
  redirectURL_.reset();
  requestWillRedirectToURL(target);
  return true;
}

void NKHTTPRequest::redirectToURL(const Url& url) {
  {
    std::lock_guard lock(cancelledLock_);
    redirectURL_ = url;
  }
  auto me = self();
  performOnRequestThread([me] { me->performRedirect(); });
}

void NKHTTPRequest::performRedirect() {
  auto keep = self();
  {
    std::lock_guard lock(cancelledLock_);
    if (cancelled_ || error_) return;
    auto target = redirectURL_;
    setURL(target);
    complete_ = true;
    needsRedirect_ = false;
    ++redirectCount_;
    if (redirectCount_ >= 6) {
      failWithError(NKTooMuchRedirectionError());
      complete_ = true;
      return;
    }
    // The previous hop's answer says nothing about the target: left in
    // place, its missing validators made the cache ask the server again
    // about a target that was still fresh.
    forgetResponseHead();
  }
  main();
}

// ---- body bytes ---------------------------------------------------------------------------

void NKHTTPRequest::handleBytesAvailable() {
  if (!haveResponseHead()) readResponseHeaders();
  if (complete_ || !live().readStream || !live().readStream->hasBytesAvailable()) return;
  std::uint64_t size = contentLength_ > 262144 ? 262144 : contentLength_ > 65536 ? 65536 : 16384;
  auto monitor = transferMonitor();
  if (monitor->isBandwidthThrottled()) size = std::max<std::uint64_t>(1, monitor->throttledReadSize(size));
  // One scratch buffer per thread: reads are frequent and mostly small.
  thread_local std::vector<std::uint8_t> scratch(262144);
  if (scratch.size() < size) scratch.resize(size);
  auto count = live().readStream->read(scratch.data(), size);
  if (count < 0) {
    handleStreamError();
    return;
  }
  if (count == 0) return;
  // Read where it lies: the chunk is copied once, to wherever it is kept.
  const std::string_view buffer(reinterpret_cast<const char*>(scratch.data()), static_cast<std::size_t>(count));

  std::optional<std::string> inflated;
  if (isResponseCompressed() && !shouldWaitToInflateCompressedResponses_) {
    if (!live().dataDecompressor) changeLive().dataDecompressor = bodyCodec()->makeInflater();
    auto result = live().dataDecompressor->uncompressBytes(scratch.data(), buffer.size());
    if (!result) {
      cancelLoad();
      failWithError(result.error());
      return;
    }
    inflated = std::move(result).value();
  }
  totalBytesRead_ += static_cast<std::uint64_t>(count);
  lastActivityTime_ = Clock::now();
  monitor->incrementBandwidthUsedInLastSecond(static_cast<std::uint64_t>(count));
  storeReceivedBytes(buffer, inflated);
}

// ---- end of stream -----------------------------------------------------------------------

void NKHTTPRequest::handleStreamComplete() {
  // The end may be reported while body bytes still wait in the stream.
  while (live().readStream && !complete_ && !error_ && live().readStream->hasBytesAvailable()) handleBytesAvailable();
  if (complete_ || error_) return;
  // A compressed body inflated as it arrived is only known to be whole once
  // its end was seen; a cut one must not be reported as a success. Bodies
  // nobody keeps (a redirect's, a challenge's) do not matter.
  if (live().dataDecompressor && !needsRedirect_ && authenticationNeeded_ == 0 && resume_ != Resume::kAlreadyComplete) {
    if (auto truncated = live().dataDecompressor->finish()) {
      cancelLoad();
      failWithError(*truncated);
      return;
    }
  }
  stopStatusTimer();
  downloadComplete_ = true;
  if (!haveResponseHead()) readResponseHeaders();
  if (error_ || (complete_ && didUseCachedResponse_)) return;
  if (resume_ == Resume::kRestart) {
    restartWithoutRange();
    return;
  }
  std::optional<Error> fileError;
  {
    std::lock_guard progress(nkProgressLock());
    lastBytesSent_ = totalBytesSent_;
    if (live().readStream) totalBytesSent_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, live().readStream->bytesWritten()));
    complete_ = true;
    if (contentLength_ == 0) contentLength_ = totalBytesRead_;
    transferMonitor()->updateProgressIndicators(*this);
    fileError = finishBody();
    if (auto cache = downloadCache_.lock(); cache && !didUseCachedResponse_ && !fileError) {
      cache->storeResponseForRequest(*this, secondsToCache_);
    }
  }
  {
    std::lock_guard poolLock(NKConnectionPool::shared().lock());
    if (!connectionCanBeReused_) unscheduleReadStream();
    if (connectionInfo_) {
      connectionInfo_->request.reset();
      connectionInfo_->expires = Clock::now() + persistentConnectionTimeoutSeconds_;
    }
  }
  if (authenticationNeeded_ == 0) destroyReadStream();
  if (!needsRedirect_ && authenticationNeeded_ == 0 && !didUseCachedResponse_) {
    auto attempt = attempt_;
    if (fileError) {
      failWithError(*fileError);
    } else {
      requestFinished();
    }
    // A subclass that read the reply may have started the request again
    // (retryUsingNewConnection): the new attempt finishes it, not this one.
    if (attempt_ == attempt) markAsFinished();
  }
}

void NKHTTPRequest::restartWithoutRange() {
  // The server did not continue the partial file: start again from 0.
  abandonAttempt();
  removeTemporaryDownloadFile();
  removeTemporaryUncompressedDownloadFile();
  transferMonitor()->incrementDownloadSizeBy(*this, -static_cast<std::int64_t>(partialDownloadSize_));
  partialDownloadSize_ = 0;
  requestHeaders_.erase("Range");
  if (request_) request_->removeHeaderField("Range");
  startRequest();
}

// ---- stream errors and the retry on a new connection ------------------------------------

void NKHTTPRequest::handleStreamError() {
  std::optional<Error> streamError = live().readStream ? live().readStream->error() : std::nullopt;
  Error underlying = streamError.value_or(Error(platform::net::kNetworkErrorDomain, platform::net::kNetworkErrorConnectionLost));
  if (!error_) {
    bool lostConnection =
        (underlying.domain() == platform::net::kPOSIXErrorDomain &&
         (underlying.code() == platform::net::kPOSIXErrorNotConnected ||
          underlying.code() == platform::net::kPOSIXErrorBrokenPipe)) ||
        (underlying.domain() == platform::net::kNetworkErrorDomain &&
         underlying.code() == platform::net::kNetworkErrorConnectionLost);
    // Only when nothing of the response arrived: a half-read response cannot
    // be asked for again without repeating what was already handed out.
    if (lostConnection && !haveResponseHead() && retryUsingNewConnection()) return;
    std::string description = nk_error_text::kConnectionFailure;
    if (underlying.domain() == platform::net::kTLSErrorDomain && platform::net::isTLSErrorCode(underlying.code())) {
      description = formatString(nk_error_text::kSSLProblemFormat, nk_error_text::kConnectionFailure);
    }
    connectionCanBeReused_ = false;
    cancelLoad();
    failWithError(makeNKError(NKConnectionFailureErrorType, description, &underlying));
  } else {
    cancelLoad();
  }
}

// Closes the attempt's stream and drops its connection record, keeping
// everything the next attempt of the same request still needs.
void NKHTTPRequest::abandonAttempt() {
  connectionCanBeReused_ = false;
  willRetryRequest_ = true;
  cancelLoad();
  willRetryRequest_ = false;
  leaveConnection(true);
}

bool NKHTTPRequest::retryUsingNewConnection() {
  if (retryCount_ != 0) return false;
  abandonAttempt();
  forceNewConnection_ = true;
  ++retryCount_;
  startRequest();
  return true;
}

// Takes the request off its connection record; with `removeRecord` the
// record (and the connection it stands for) is dropped from the pool.
void NKHTTPRequest::leaveConnection(bool removeRecord) {
  if (!connectionInfo_) return;
  std::shared_ptr<platform::net::ReadStream> stale;
  {
    auto& pool = NKConnectionPool::shared();
    std::lock_guard poolLock(pool.lock());
    connectionInfo_->request.reset();
    if (removeRecord) {
      pool.remove(connectionInfo_);
      if (connectionInfo_->stream && connectionInfo_->stream != live().readStream) stale = connectionInfo_->stream;
      connectionInfo_->stream.reset();
      connectionInfo_.reset();
    }
  }
  if (stale) stale->close();
}

// ---- answers from the cache ------------------------------------------------------------------

std::optional<platform::base::Error> NKHTTPRequest::copyCachedBodyToDestination(const std::string& cachedPath) {
  std::string copy = platform::base::AppFolders::makeUniqueTemporaryFile("NKHTTPRequestCached");
  Error copyError;
  ::unlink(copy.c_str());
  if (!platform::base::FileManager::copyItem(cachedPath, copy, &copyError) ||
      !nkReplaceFile(copy, fileDownload().downloadDestinationPath, &copyError)) {
    ::unlink(copy.c_str());
    return makeNKError(NKFileManagementError, formatString(nk_error_text::kMoveFormat, cachedPath, fileDownload().downloadDestinationPath.str()),
                       &copyError);
  }
  return std::nullopt;
}

void NKHTTPRequest::useDataFromCache() {
  auto cache = downloadCache_.lock();
  if (!cache || !url_) return;
  auto headers = cache->cachedResponseHeadersForURL(*url_);
  auto dataPath = cache->pathToCachedResponseDataForURL(*url_);
  if (headers && dataPath) {
    auto status = headers->find("X-NKHTTPRequest-Response-Status-Code");
    responseStatusCode_ = status != headers->end() ? std::atoi(status->second.c_str()) : 0;
    didUseCachedResponse_ = true;
    setResponseHeaders(*headers);
    if (fileDownload().downloadDestinationPath.empty()) {
      rawResponseData_ = cache->cachedResponseDataForURL(*url_).value_or(std::string());
    }
    auto length = headers->find("Content-Length");
    contentLength_ = length != headers->end() ? parseLength(length->second).value_or(0) : 0;
    totalBytesRead_ = contentLength_;
    parseStringEncodingFromHeaders();
    auto response = HttpMessage::createResponse(responseStatusCode_, "");
    for (const auto& [name, value] : *headers) response->addHeaderFieldValue(name, value);
    storeCookies(&CookieLists::response, platform::net::Cookie::cookiesFromResponse(*response, *url_));
    if (willRedirect()) {
      if (!delegateConfirmsRedirect()) {
        auto me = self();
        performOnRequestThread([me] { me->performRedirect(); });
      } else {
        willAskDelegateToConfirmRedirect();
      }
      return;
    }
    // The caller gets a copy of its own: the cache's file stays the
    // cache's, whatever the caller later does with its download.
    if (!fileDownload().downloadDestinationPath.empty()) {
      if (auto failure = copyCachedBodyToDestination(*dataPath)) {
        failWithError(*failure);
        return;
      }
    }
  }
  complete_ = true;
  downloadComplete_ = true;
  if (redirectCount_ == 0) originalURL_ = url_;
  transferMonitor()->updateProgressIndicators(*this);
  requestFinished();
  markAsFinished();
}

// ---- tearing down ------------------------------------------------------------------------------

void NKHTTPRequest::cancelLoad() {
  stopPACFetch();
  stopStatusTimer();
  destroyReadStream();
  if (upload_ && upload_->postBodyReadStream) {
    upload_->postBodyReadStream->close();
    upload_->postBodyReadStream.reset();
  }
  cleanUpAfterTeardown();
}

void NKHTTPRequest::scheduleReadStream() {
  if (!live().readStream || readStreamIsScheduled_ || !requestLoop_) return;
  NKConnectionPool::shared().adjustRunningRequestCount(+1);
  if (nkShouldUpdateNetworkActivityIndicator()) showNetworkActivityIndicator();
  lastActivityTime_ = Clock::now();
  registerStreamClient();
  live().readStream->scheduleInRunLoop(*requestLoop_, runLoopMode_);
  readStreamIsScheduled_ = true;
}

void NKHTTPRequest::unscheduleReadStream(bool leaveOnLoop) {
  if (!live().readStream || !readStreamIsScheduled_ || !requestLoop_) return;
  NKConnectionPool::shared().adjustRunningRequestCount(-1);
  if (NKConnectionPool::shared().runningRequestCount() == 0 && nkShouldUpdateNetworkActivityIndicator()) {
    platform::threads::performOnMainThread([] { hideNetworkActivityIndicatorAfterDelay(); }, false);
  }
  live().readStream->setClient(0, nullptr);
  if (!leaveOnLoop) live().readStream->unscheduleFromRunLoop(*requestLoop_, runLoopMode_);
  readStreamIsScheduled_ = false;
}

void NKHTTPRequest::destroyReadStream() {
  if (!live().readStream) return;
  // Unscheduling drops the client already; only an unscheduled stream
  // still needs its client dropped here.
  if (readStreamIsScheduled_ && requestLoop_) {
    // A kept connection's stream stays on the loop: its next request on the
    // same loop reuses it with its run-loop sources as they are.
    unscheduleReadStream(connectionCanBeReused_);
  } else {
    live().readStream->setClient(0, nullptr);
  }
  // A reusable connection's stream stays open (its record keeps it) so that
  // the parked socket survives for the next request.
  if (!connectionCanBeReused_) live().readStream->close();
  if (live_) live_->readStream.reset();
}

}  // namespace courier::http
