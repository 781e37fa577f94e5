// Building and sending: the body, the default headers, the outgoing message,
// and the attempt that opens a response stream on a new or kept-alive
// connection.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "http/nk_connection_pool.h"
#include "http/nk_file_output.h"
#include "http/nk_http_request.h"
#include "platform/base/app_folders.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/strings.h"
#include "platform/device/device.h"
#include "platform/net/input_stream.h"
#include "platform/net/proxy_settings.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"

namespace courier::http {

using platform::base::AppFolders;
using platform::base::FileManager;
using platform::base::formatString;
using platform::base::Url;
using platform::net::HttpMessage;
using platform::net::InputStream;
using platform::net::ReadStream;
using platform::threads::Clock;

namespace {

// Number of bytes appendPostDataFromFile asks fread for at a time; each full read is passed on
// before the next one.
constexpr std::size_t kFileChunk = 262144;

// A single process-wide mutex guarding userAgentSlot(), shared by the getter, the setter and every
// request that sends the default User-Agent.
std::mutex& userAgentLock() {
  static std::mutex lock;
  return lock;
}

// Holds the default user agent for all requests; empty until it is built or set.
std::optional<std::string>& userAgentSlot() {
  static std::optional<std::string> agent;
  return agent;
}

// The stored default user agent, made on first use; userAgentLock() held.
const std::optional<std::string>& defaultUserAgentLocked();

}  // namespace

// ---- building the body ----------------------------------------------------------

void NKHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
  // Later values for the same name replace earlier ones in the map.
  std::lock_guard lock(cancelledLock_);
  requestHeaders_[name] = value;
}

// Prepares the body's storage before anything is appended. When streaming from disk, the first
// call makes a temporary file and remembers that this request created it. Otherwise it makes
// postBody an empty string so appends always have a target. Calling it again changes nothing that
// already exists.
void NKHTTPRequest::setupPostBody() {
  std::lock_guard lock(cancelledLock_);
  UploadBody& body = changeUpload();
  if (shouldStreamPostDataFromDisk_) {
    if (body.postBodyFilePath.empty()) {
      body.postBodyFilePath = AppFolders::makeUniqueTemporaryFile("NKHTTPRequestBody");
      didCreateTemporaryPostDataFile_ = true;
    }
    if (!body.postBodyWriteStream && !body.postBodyFilePath.empty()) {
      Error openError;
      body.postBodyWriteStream = NKFileOutput::open(body.postBodyFilePath, false, &openError);
      // An open failure is only recorded here; buildPostBody reports it when the request starts.
      if (!body.postBodyWriteStream) notePostBodyError(nk_error_text::kWriteFormat, body.postBodyFilePath, openError);
    }
  } else if (!body.postBody) {
    body.postBody = std::string();
  }
}

void NKHTTPRequest::notePostBodyError(const char* format, const std::string& path, const Error& cause) {
  UploadBody& body = changeUpload();
  // Only the first failure is kept, so the reported error names the step that went wrong first.
  if (body.postBodyError) return;
  body.postBodyError =
      std::make_unique<const Error>(makeNKError(NKFileManagementError, formatString(format, path), &cause));
}

void NKHTTPRequest::appendPostData(const std::string& data) {
  std::lock_guard lock(cancelledLock_);
  // setupPostBody takes cancelledLock_ again while this call already holds it, so the lock must
  // allow re-entry by the same thread.
  setupPostBody();
  if (data.empty()) return;
  UploadBody& body = changeUpload();
  if (shouldStreamPostDataFromDisk_) {
    // Stands in as the error when there is no write stream, because the open failed earlier.
    Error writeError = FileManager::errorForPath(EBADF, "write", body.postBodyFilePath);
    if (!body.postBodyWriteStream || !body.postBodyWriteStream->write(data.data(), data.size(), &writeError)) {
      notePostBodyError(nk_error_text::kWriteFormat, body.postBodyFilePath, writeError);
    }
  } else {
    body.postBody->append(data);
  }
}

void NKHTTPRequest::appendPostDataFromFile(const std::string& path) {
  std::lock_guard lock(cancelledLock_);
  setupPostBody();
  // The file is closed by the unique_ptr on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    notePostBodyError(nk_error_text::kReadFormat, path, FileManager::errorForPath(errno, "open", path));
    return;
  }
  std::string chunk(kFileChunk, '\0');
  for (;;) {
    std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    // errno is captured straight after fread, before appendPostData can change it.
    const int readErrno = errno;
    if (n > 0) appendPostData(chunk.substr(0, n));
    // A full chunk may mean more data follows. A short read means end of file or an error. For
    // example, a 600000-byte file reads 262144, 262144 and then 75712 bytes, and that short read
    // ends the loop.
    if (n == chunk.size()) continue;
    if (std::ferror(file.get())) {
      notePostBodyError(nk_error_text::kReadFormat, path, FileManager::errorForPath(readErrno, "read", path));
    }
    break;
  }
}

// Runs once per request. It turns the collected body into its final form and sets postLength_ and
// Content-Length. It fails the request if any earlier append failed.
void NKHTTPRequest::buildPostBody() {
  std::lock_guard lock(cancelledLock_);
  if (haveBuiltPostBody_) return;
  if (upload().postBodyError) {
    failWithError(*upload().postBodyError);
    return;
  }
  if (!upload().postBodyFilePath.empty()) {
    if (upload().postBodyWriteStream) {
      // The write stream is closed before the file's size is taken, so the size counts every
      // appended byte.
      upload_->postBodyWriteStream->close();
      upload_->postBodyWriteStream.reset();
    }
    std::string fileToSend = upload().postBodyFilePath;
    if (shouldCompressRequestBody_) {
      // The compressed file is made only once, so a second call reuses it.
      if (upload().compressedPostBodyFilePath.empty()) {
        changeUpload().compressedPostBodyFilePath = AppFolders::makeUniqueTemporaryFile("NKHTTPRequestBodyGzip");
        if (auto failure = bodyCodec()->compressFile(upload().postBodyFilePath, upload().compressedPostBodyFilePath)) {
          failWithError(*failure);
          return;
        }
      }
      fileToSend = upload().compressedPostBodyFilePath;
    }
    Error fileError;
    auto size = FileManager::fileSize(fileToSend, &fileError);
    if (!size) {
      failWithError(makeNKError(NKFileManagementError, formatString(nk_error_text::kAttributesFormat, fileToSend), &fileError));
      return;
    }
    postLength_ = *size;
  } else if (shouldCompressRequestBody_) {
    // A request that never appended anything compresses an empty string.
    auto compressed = bodyCodec()->compressData(upload().postBody.value_or(std::string()));
    if (!compressed) {
      failWithError(compressed.error());
      return;
    }
    changeUpload().compressedPostBody = std::move(compressed).value();
    postLength_ = upload().compressedPostBody->size();
  } else {
    postLength_ = upload().postBody ? upload().postBody->size() : 0;
  }
  if (postLength_ > 0) {
    // A non-empty body cannot go out with these methods, so they become POST; other methods such
    // as PUT keep their name.
    if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD") {
      requestMethod_ = "POST";
    }
    // Content-Length is the size actually sent, that is, the compressed size when compression is
    // on.
    requestHeaders_["Content-Length"] = std::to_string(postLength_);
  }
  haveBuiltPostBody_ = true;
}

// ---- building the headers ---------------------------------------------------------

void NKHTTPRequest::buildRequestHeaders() {
  // Work runs at most once per request.
  std::lock_guard lock(cancelledLock_);
  if (haveBuiltRequestHeaders_) return;
  // Set before any work, so an early return still counts as built.
  haveBuiltRequestHeaders_ = true;
  // A request with a main request copies that request's headers and skips cookies, defaults and
  // Range.
  if (auto main = mainRequest_.lock()) {
    // A HEAD request sends no body: the main request's body headers would
    // make the server wait for bytes that never come.
    for (const auto& [name, value] : main->requestHeaders()) {
      if (name != "Content-Length" && name != "Content-Encoding") requestHeaders_[name] = value;
    }
    return;
  }
  applyCookieHeader();
  // User-Agent, Accept-Encoding and Content-Encoding are written into the
  // message as it is made; a map entry of each for every request was most of
  // what a finished request kept of its headers.
  sendsDefaultRequestHeaders_ = true;
  updatePartialDownloadSize();
  // For example, a 1048576-byte partial file yields "bytes=1048576-", asking the server for the
  // rest.
  if (partialDownloadSize_ > 0) requestHeaders_["Range"] = "bytes=" + std::to_string(partialDownloadSize_) + "-";
}

// Calls take(name, value) for each default header that this request sends. Nothing is sent until
// buildRequestHeaders has enabled defaults.
template <typename Take>
void NKHTTPRequest::forEachDefaultRequestHeader(Take&& take) const {
  if (!sendsDefaultRequestHeaders_) return;
  // A caller's User-Agent spelled exactly this way suppresses the default.
  if (requestHeaders_.find("User-Agent") == requestHeaders_.end()) {
    // A per-request agent string comes before the shared default.
    if (userAgentString_) {
      take("User-Agent", *userAgentString_);
    } else {
      std::lock_guard lock(userAgentLock());
      if (const auto& agent = defaultUserAgentLocked()) take("User-Agent", *agent);
    }
  }
  if (allowCompressedResponse_) take("Accept-Encoding", "gzip");
  if (shouldCompressRequestBody_) take("Content-Encoding", "gzip");
}

// Returns the map as it would go out. insert_or_assign lets a default replace a caller's entry of
// the same spelling.
NKRequestHeaders NKHTTPRequest::requestHeaders() const {
  std::lock_guard lock(cancelledLock_);
  NKRequestHeaders headers = requestHeaders_;
  forEachDefaultRequestHeader(
      [&](std::string_view name, std::string_view value) { headers.insert_or_assign(std::string(name), std::string(value)); });
  return headers;
}

// Records the size of an existing partial download so the next attempt can ask for only the
// remainder. It does nothing unless resuming is allowed, both paths are set and the temporary file
// exists.
void NKHTTPRequest::updatePartialDownloadSize() {
  std::lock_guard lock(cancelledLock_);
  if (!allowResumeForFileDownloads_ || fileDownload().downloadDestinationPath.empty() || fileDownload().temporaryFileDownloadPath.empty() ||
      !FileManager::fileExists(fileDownload().temporaryFileDownloadPath)) {
    return;
  }
  Error fileError;
  auto size = FileManager::fileSize(fileDownload().temporaryFileDownloadPath, &fileError);
  if (!size) {
    // A file that exists but whose size cannot be read fails the whole request.
    failWithError(makeNKError(NKFileManagementError,
                              formatString(nk_error_text::kAttributesFormat, fileDownload().temporaryFileDownloadPath.str()), &fileError));
    return;
  }
  partialDownloadSize_ = *size;
}

std::optional<std::string> NKHTTPRequest::defaultUserAgentString() {
  std::lock_guard lock(userAgentLock());
  return defaultUserAgentLocked();
}

namespace {

// Builds the agent as "name version (model; system version; locale)" and caches it. The display
// name is preferred, with the bundle name as a fallback.
const std::optional<std::string>& defaultUserAgentLocked() {
  auto& stored = userAgentSlot();
  if (stored) return stored;
  auto bundle = platform::base::Bundle::main();
  auto name = bundle.infoValue(platform::base::Bundle::kDisplayNameKey);
  if (!name || name->empty()) name = bundle.infoValue(platform::base::Bundle::kNameKey);
  // Nothing is cached on this path, so a later call tries the bundle again.
  if (!name || name->empty()) return stored;  // none, and asked again next time
  // The name goes out as its UTF-8 bytes, one header byte per byte.
  auto shortVersion = bundle.infoValue(platform::base::Bundle::kShortVersionKey);
  auto buildVersion = bundle.infoValue(platform::base::Bundle::kVersionKey);
  // Empty version strings count as missing.
  if (shortVersion && shortVersion->empty()) shortVersion.reset();
  if (buildVersion && buildVersion->empty()) buildVersion.reset();
  std::string version;
  if (shortVersion && buildVersion) {
    // For example, short "2.1" with build "2.1" gives "2.1", and short "2.1" with build "450"
    // gives "2.1 rv:450".
    version = *shortVersion == *buildVersion ? *shortVersion : *shortVersion + " rv:" + *buildVersion;
  } else if (shortVersion) {
    version = *shortVersion;
  } else if (buildVersion) {
    version = *buildVersion;
  }
  auto& device = platform::device::Device::current();
  stored = *name + " " + version + " (" + device.model() + "; " + device.systemName() + " " + device.systemVersion() +
           "; " + device.currentLocaleIdentifier() + ")";
  return stored;
}

}  // namespace

void NKHTTPRequest::setDefaultUserAgentString(std::optional<std::string> agent) {
  std::lock_guard lock(userAgentLock());
  // Passing nullopt clears the slot, so the next use rebuilds the agent from the bundle.
  userAgentSlot() = std::move(agent);
}

// ---- main ---------------------------------------------------------------------------

void NKHTTPRequest::main() {
  // Holds a strong reference so the request outlives any release triggered by the failure and
  // finish calls below.
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  beginBackgroundTaskIfAsked();
  // A request that already carries an error finishes at once and sends nothing.
  if (error_) {
    complete_ = true;
    markAsFinished();
    return;
  }
  complete_ = false;
  didUseCachedResponse_ = false;
  if (!url_) {
    failWithError(NKUnableToCreateRequestError());
    return;
  }
  // Credentials are tied to the first URL unless an origin was set earlier.
  if (!credentialsOrigin_) credentialsOrigin_ = url_;
  // A request with a main request sends no body, so it builds none.
  if (!mainRequest_.lock()) buildPostBody();
  if (error_) return;  // the body could not be prepared; the failure is reported
  // Only GET responses are served from or checked against the cache.
  if (requestMethod_ != "GET") downloadCache_.reset();
  request_.reset();
  request_ = HttpMessage::createRequest(requestMethod_, *url_,
                                        useHTTPVersionOne_ ? platform::net::kHTTPVersion1_0
                                                           : platform::net::kHTTPVersion1_1);
  if (!request_) {
    failWithError(NKUnableToCreateRequestError());
    return;
  }
  // The main request's headers are built first, so the copy made by buildRequestHeaders sees its
  // final set.
  if (auto main = mainRequest_.lock()) main->buildRequestHeaders();
  buildRequestHeaders();
  if (error_) return;
  if (rebuildCookieHeader_) {
    rebuildCookieHeader_ = false;
    applyCookieHeader();
  }
  if (auto cache = downloadCache_.lock()) {
    // A policy of zero means none was chosen, so the cache's default applies.
    if (cachePolicy_ == 0) cachePolicy_ = cache->defaultCachePolicy();
    if (cache->canUseCachedDataForRequest(*this)) {
      useDataFromCache();
      return;
    }
    if ((cachePolicy_ & (NKAskServerIfModifiedWhenStaleCachePolicy | NKAskServerIfModifiedCachePolicy)) != 0) {
      if (auto cached = cache->cachedResponseHeadersForURL(*url_)) {
        // The validators make the server answer with a not-modified response when the cached copy
        // is still current.
        if (auto it = cached->find("Etag"); it != cached->end()) requestHeaders_["If-None-Match"] = it->second;
        if (auto it = cached->find("Last-Modified"); it != cached->end()) requestHeaders_["If-Modified-Since"] = it->second;
      }
    }
  }
  applyAuthorizationHeader();
  // The defaults go first, so that a caller's field of the same name in
  // other letters replaces one (as it did when both were in the map); one
  // spelled the same is replaced by the default (as the map's entry was).
  bool replacesAcceptEncoding = false, replacesContentEncoding = false;
  forEachDefaultRequestHeader([&](std::string_view name, std::string_view value) {
    request_->setHeaderFieldValue(name, value);
    // These flags record which encoding defaults were actually written, so the loop below skips
    // only those.
    replacesAcceptEncoding |= name == "Accept-Encoding";
    replacesContentEncoding |= name == "Content-Encoding";
  });
  for (const auto& [name, value] : requestHeaders_) {
    if ((replacesAcceptEncoding && name == "Accept-Encoding") ||
        (replacesContentEncoding && name == "Content-Encoding")) {
      continue;
    }
    // The message refuses names that are not tokens and values with line
    // breaks, so a caller's text can never add header lines of its own.
    request_->setHeaderFieldValue(name, value);
  }
  // The request starts here only when configureProxies returns true.
  if (configureProxies()) {
    applyProxyAuthorizationHeader();
    startRequest();
  }
}

// ---- one attempt -----------------------------------------------------------------------

void NKHTTPRequest::startRequest() {
  // Resets every per-attempt field, opens a stream (reusing a kept-alive one when possible) and
  // starts the status timer. It is used for the first attempt and for retries.
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  if (cancelled_) return;
  requestStarted();
  auto monitor = transferMonitor();
  downloadComplete_ = false;
  complete_ = false;
  totalBytesRead_ = 0;
  lastBytesRead_ = 0;
  // Redirects change url_, so only the first attempt records the original.
  if (redirectCount_ == 0) originalURL_ = url_;
  if (lastBytesSent_ > 0) {
    monitor->removeUploadProgressSoFar(*this);
    // Withdrawn once: the new attempt counts its own bytes from zero, so its
    // first status check must not take the old total back a second time.
    totalBytesSent_ = 0;
  }
  lastBytesSent_ = 0;
  // Clears the peer acknowledgement count so the new stream's first reading is not compared with
  // the old one.
  if (live_) live_->peerAcknowledgedBytes.reset();
  contentLength_ = 0;
  forgetResponseHead();
  if (fileDownload().downloadDestinationPath.empty()) rawResponseData_ = std::string();
  readStreamIsScheduled_ = false;
  connectionCanBeReused_ = false;
  bodyOffset_ = 0;
  resume_ = Resume::kNone;
  // Each attempt's body is a compressed stream of its own.
  if (live_) live_->dataDecompressor.reset();
  ++attempt_;

  std::shared_ptr<InputStream> body;
  const UploadBody& given = upload();
  // A body file is used only if it still exists. The compressed copy is preferred whenever it
  // exists.
  if (shouldStreamPostDataFromDisk_ && !given.postBodyFilePath.empty() && FileManager::fileExists(given.postBodyFilePath)) {
    bool compressedFile =
        !given.compressedPostBodyFilePath.empty() && FileManager::fileExists(given.compressedPostBodyFilePath);
    body = InputStream::withFile(compressedFile ? given.compressedPostBodyFilePath : given.postBodyFilePath);
  } else if (given.postBody && !given.postBody->empty()) {
    // An empty in-memory body produces no body stream at all.
    bool compressed = shouldCompressRequestBody_ && given.compressedPostBody;
    body = InputStream::withData(compressed ? *given.compressedPostBody : *given.postBody);
  }
  std::shared_ptr<InputStream> bodyStream;
  if (body) {
    // The monitor wraps the body stream, and the result is both sent and kept in
    // postBodyReadStream.
    changeUpload().postBodyReadStream = monitor->bodyStreamForRequest(body, *this);
    bodyStream = upload().postBodyReadStream;
  }
  std::shared_ptr<ReadStream> oldStream;
  bool reusable = false;
  // Claims a connection record. oldStream and reusable are filled only when an existing record was
  // found.
  const bool persistent = chooseConnection(&oldStream, &reusable);
  // The stream of a kept-alive connection, left on this loop by the request
  // before, carries this one too.
  bool reused = persistent && reusable && requestLoop_ &&
                oldStream->reuseForNextRequest(request_, bodyStream, *requestLoop_, runLoopMode_);
  if (reused) {
    changeLive().readStream = oldStream;
  } else {
    // A stream that is not reused gets a fresh connection; the body stream, if any, is attached at
    // creation.
    changeLive().readStream = bodyStream ? ReadStream::createWithBodyStream(request_, bodyStream) : ReadStream::create(request_);
  }
  if (!live().readStream) {
    failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType, nk_error_text::kUnableToCreateReadStream));
    return;
  }
  applyTLSSettings(*live().readStream, *url_);
  applyProxySettings(*live().readStream, *url_);
  // Only persistent attempts record their stream in the pool for the next request.
  if (persistent) attachStreamToConnection();

  if (!readStreamIsScheduled_) {
    // The wake-up time matters only while throttled.
    bool waitForBudget = false;
    if (monitor->isBandwidthThrottled()) {
      auto wake = monitor->throttleWakeUpTime();
      // Waiting is needed only if the wake-up time is still ahead.
      waitForBudget = wake && *wake >= Clock::now();
    }
    if (!waitForBudget) {
      scheduleReadStream();
    } else if (reused) {
      // A reused stream is still scheduled from the previous request, so it is taken off the loop
      // while it waits for the throttle budget.
      live().readStream->unscheduleFromRunLoop(*requestLoop_, runLoopMode_);
    }
  }
  // Scheduling registered the client already; a throttled stream that waits
  // unscheduled still needs one.
  if (!readStreamIsScheduled_) registerStreamClient();
  // Stamped before the stream opens: from open on the request can be on the
  // wire, and the idle allowance counts from the moment it could be.
  lastActivityTime_ = Clock::now();
  bool started = live().readStream->open();
  // The old stream is closed only after the new one opens, and only when it was not reused.
  if (oldStream && oldStream != live().readStream) oldStream->close();
  if (!started) {
    // A stream that never opened must not be offered to later requests.
    connectionCanBeReused_ = false;
    destroyReadStream();
    failWithError(makeNKError(NKInternalErrorWhileBuildingRequestType, nk_error_text::kUnableToStartConnection));
    return;
  }
  // A request with a main request is not counted as an attempt by the monitor.
  if (!mainRequest_.lock()) monitor->attemptStarted(*this);
  startStatusTimer();
}

// Events are delivered through a weak reference, so the stream never keeps the request alive.
void NKHTTPRequest::registerStreamClient() {
  if (!live().readStream) return;
  std::weak_ptr<NKHTTPRequest> weak = weakSelf();
  platform::net::ReadStream* stream = live().readStream.get();
  live().readStream->setClient(platform::net::kStreamEventHasBytesAvailable | platform::net::kStreamEventErrorOccurred |
                             platform::net::kStreamEventEndEncountered,
                         [weak, stream](ReadStream& source, platform::net::StreamEvent event) {
                           auto me = weak.lock();
                           // Events from any stream other than the one registered here are
                           // dropped, so a replaced stream cannot drive this request.
                           if (!me || &source != stream) return;
                           me->handleNetworkEvent(stream, event);
                         });
}

void NKHTTPRequest::applyTLSSettings(ReadStream& stream, const Url& url) {
  if (url.scheme() != "https") return;  // Url keeps schemes lower-cased
  platform::net::TLSSettings settings;
  // TLS 1.0 is the lowest level accepted here.
  settings.minimumLevel = platform::net::TLSProtocolLevel::kTLSv1_0;
  if (validatesSecureCertificate_) {
    settings.allowsExpiredCertificates = false;
    settings.allowsAnyRoot = false;
    settings.validatesCertificateChain = true;
  } else {
    settings.allowsExpiredCertificates = true;
    settings.allowsAnyRoot = true;
    settings.validatesCertificateChain = false;
    // With validation on, checksPeerName keeps the default that TLSSettings gives it.
    settings.checksPeerName = false;
  }
  if (callerValues().clientCertificateIdentity) {
    settings.hasClientIdentity = true;
    settings.clientIdentity = *callerValues().clientCertificateIdentity;
    // The extra PEM certificates go out after the identity as its chain.
    for (const auto& pem : callerValues().clientCertificates) settings.clientIdentity.chainCertificatesPEM.push_back(pem);
  }
  stream.setTLSSettings(settings);
}

void NKHTTPRequest::applyProxySettings(ReadStream& stream, const Url& url) {
  // With no host or a zero port, the stream gets no proxy settings.
  if (proxyHost_.empty() || proxyPort_ == 0) return;
  // The filled-in HTTP type is stored, so later attempts see it too.
  if (proxyType_.empty()) proxyType_ = std::string(platform::net::kProxyTypeHTTP);
  if (proxyType_ == platform::net::kProxyTypeSOCKS) {
    platform::net::SocksProxySettings socks;
    socks.host = proxyHost_;
    socks.port = proxyPort_;
    socks.version = proxySocksVersion_;
    socks.user = proxyUsername_;
    socks.password = proxyPassword_;
    stream.setSocksProxy(socks);
    return;
  }
  platform::net::HttpProxySettings proxy;
  // An HTTP proxy is set only in the field for the URL's scheme.
  if (url.scheme() == "https") {
    proxy.httpsProxyHost = proxyHost_;
    proxy.httpsProxyPort = proxyPort_;
  } else {
    proxy.httpProxyHost = proxyHost_;
    proxy.httpProxyPort = proxyPort_;
  }
  stream.setHttpProxy(proxy);
}

// Picks or creates the pool record for this request's host, scheme and port, and marks it as
// taken. It returns false when no persistent connection is attempted.
bool NKHTTPRequest::chooseConnection(std::shared_ptr<ReadStream>* oldStream, bool* reusable) {
  auto& pool = NKConnectionPool::shared();
  pool.expirePersistentConnections();
  std::lock_guard poolLock(pool.lock());
  const Url& url = *url_;
  // Without a host or scheme there is nothing to match, so persistence is turned off for this
  // request.
  if (url.host().empty() || url.scheme().empty()) {
    connectionInfo_.reset();
    shouldAttemptPersistentConnection_ = false;
  }
  if (!shouldAttemptPersistentConnection_) return false;
  // A URL without an explicit port records 0, so an implicit port and an explicit default port do
  // not match each other.
  int port = url.port() ? static_cast<int>(*url.port()) : 0;
  auto matches = [&](const NKConnectionRecord& record) {
    return record.host == url.host() && record.scheme == url.scheme() && record.port == port;
  };
  if (connectionInfo_) {
    bool expired = connectionInfo_->expires && *connectionInfo_->expires < Clock::now();
    if (expired) pool.remove(connectionInfo_);
    // The current record is dropped if it was for another endpoint, has expired, or is held by a
    // request.
    if (!matches(*connectionInfo_) || expired || connectionInfo_->request) connectionInfo_.reset();
  }
  // A forced new connection skips the search, so a retry never picks up a stale socket.
  if (!connectionInfo_ && !forceNewConnection_) {
    for (const auto& record : pool.records()) {
      // The loop does not break, so the last free matching record wins.
      if (!record->request && matches(*record)) connectionInfo_ = record;
    }
  }
  if (connectionInfo_) {
    // Under the pool lock the record is the only way to the stream; a count
    // of one means the request before has let go of it too.
    *reusable = connectionInfo_->stream && connectionInfo_->stream.use_count() == 1;
    *oldStream = connectionInfo_->stream;
  }
  if (!connectionInfo_) {
    auto record = std::make_shared<NKConnectionRecord>();
    // Each new record gets the next connection number from the pool.
    record->id = pool.nextConnectionNumber();
    record->host = url.host();
    record->port = port;
    record->scheme = url.scheme();
    pool.records().push_back(record);
    connectionInfo_ = record;
  }
  // A forced new connection applies to one choice only.
  forceNewConnection_ = false;
  if (!requestID_) requestID_ = pool.nextRequestNumber();
  connectionInfo_->request = requestID_;
  // Clearing the expiry keeps the pool from expiring the record while it is in use.
  connectionInfo_->expires.reset();
  return true;
}

void NKHTTPRequest::attachStreamToConnection() {
  std::lock_guard poolLock(NKConnectionPool::shared().lock());
  if (!connectionInfo_) return;
  // Stored under the pool lock, so the next request's use_count check sees this request's
  // reference.
  connectionInfo_->stream = live().readStream;
  live().readStream->setAttemptPersistentConnection(true);
  // The key is made once, not for every stream.
  static const std::string kStreamIDProperty = "NKStreamID";
  // Tags the stream with its connection number.
  live().readStream->setProperty(kStreamIDProperty, platform::base::Value(connectionInfo_->id));
}

int NKHTTPRequest::connectionID() const {
  std::lock_guard lock(cancelledLock_);
  // Returns 0 when the request has no connection record.
  if (!connectionInfo_) return 0;
  std::lock_guard poolLock(NKConnectionPool::shared().lock());
  return connectionInfo_->id;
}

// ---- the status timer -------------------------------------------------------------------

namespace {
constexpr double kStatusTimerIntervalSeconds = 0.25;
}  // namespace

// Starts the 0.25-second repeating status check. A request on a kept-alive connection shares that
// connection's timer when the run loop and mode match. Otherwise it gets a timer of its own.
void NKHTTPRequest::startStatusTimer() {
  stopStatusTimer();
  std::weak_ptr<NKHTTPRequest> weak = weakSelf();
  if (connectionInfo_ && requestLoop_) {
    std::lock_guard poolLock(NKConnectionPool::shared().lock());
    auto& record = *connectionInfo_;
    // The timer is shared only while this request holds the record.
    if (record.request == requestID_) {
      if (record.statusTimer && record.statusTimer->isValid() && record.statusLoop == requestLoop_.get() &&
          record.statusMode == runLoopMode_) {
        // Retargets the existing timer to this request and restarts its countdown instead of
        // making a new timer.
        record.statusTarget->set(std::move(weak));
        record.statusTimer->setFireTime(Clock::now() + kStatusTimerIntervalSeconds);
      } else {
        if (record.statusTimer) record.statusTimer->invalidate();
        // The target lets a later request on this connection take the timer over by replacing the
        // weak pointer.
        auto target = std::make_shared<NKStatusTarget>();
        target->set(std::move(weak));
        record.statusTimer = platform::threads::Timer::create(kStatusTimerIntervalSeconds, true, [target](platform::threads::Timer&) {
          if (auto me = target->get()) me->updateStatus();
        });
        record.statusTarget = std::move(target);
        record.statusLoop = requestLoop_.get();
        record.statusMode = runLoopMode_;
        requestLoop_->addTimer(record.statusTimer, runLoopMode_);
      }
      changeLive().statusTimer = record.statusTimer;
      changeLive().statusTimerKeptByConnection = true;
      return;
    }
  }
  // A timer of its own captures the request weakly, so a finished request is not kept alive by it.
  changeLive().statusTimer = platform::threads::Timer::create(kStatusTimerIntervalSeconds, true, [weak](platform::threads::Timer&) {
    if (auto me = weak.lock()) me->updateStatus();
  });
  if (requestLoop_) requestLoop_->addTimer(live().statusTimer, runLoopMode_);
}

// Takes the timer from this request. A connection's timer is parked rather than destroyed.
void NKHTTPRequest::stopStatusTimer() {
  if (!live().statusTimer) return;
  // The connection's timer waits, unfired, for its next request.
  if (live().statusTimerKeptByConnection) {
    live().statusTimer->setFireTime(platform::threads::kDistantFuture);
  } else {
    live().statusTimer->invalidate();
  }
  // live_ is used directly to clear the fields on the existing transfer state.
  live_->statusTimer.reset();
  live_->statusTimerKeptByConnection = false;
}

}  // namespace courier::http
