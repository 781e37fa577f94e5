// Life cycle of a request: defaults, class-wide state, starting on the
// shared queue and the network thread, synchronous runs, finishing,
// cancelling, copying and destruction.

#include "http/nk_http_request.h"

#include <atomic>

#include "http/nk_connection_pool.h"
#include "http/nk_file_output.h"
#include "http/nk_gzip_body_codec.h"
#include "http/nk_http_request_closures.h"
#include "http/nk_http_request_delegate.h"
#include "http/nk_progress_monitor.h"
#include "platform/base/exceptions.h"
#include "platform/net/authentication.h"
#include "platform/threads/operation_queue.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/signal_source.h"
#include "platform/threads/thread.h"
#include "platform/threads/timer.h"

namespace courier::http {

using platform::base::Url;
using platform::threads::RunLoop;

namespace {

std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

double& defaultTimeOut() {
  static double seconds = 10;
  return seconds;
}

std::shared_ptr<NKCacheDelegate>& defaultCacheSlot() {
  static std::shared_ptr<NKCacheDelegate> cache;
  return cache;
}

// Read by every step of every request, replaced almost never: an atomic
// slot spares the readers the class lock.
std::atomic<std::shared_ptr<NKTransferMonitor>>& monitorSlot() {
  static std::atomic<std::shared_ptr<NKTransferMonitor>> monitor{makeProgressMonitor()};
  return monitor;
}

std::shared_ptr<NKBodyCodec>& codecSlot() {
  static std::shared_ptr<NKBodyCodec> codec = makeGzipBodyCodec();
  return codec;
}

// Read by a body stream's throttling step, which must not take the pool lock.
std::atomic<bool>& activityIndicatorFlag() {
  static std::atomic<bool> update{true};
  return update;
}

std::function<void(bool)>& activityIndicatorHandler() {
  static std::function<void(bool)> handler;
  return handler;
}

}  // namespace

// ---- construction -----------------------------------------------------------

NKHTTPRequest::NKHTTPRequest() = default;

void NKHTTPRequest::initWithURL(std::optional<Url> url) {
  std::lock_guard lock(cancelledLock_);
  requestMethod_ = "GET";
  if (runLoopMode_ != platform::threads::kDefaultRunLoopMode) {
    std::lock_guard target(stepTargetLock());
    runLoopMode_ = platform::threads::kDefaultRunLoopMode;
  }
  shouldAttemptPersistentConnection_ = true;
  persistentConnectionTimeoutSeconds_ = 60;
  shouldPresentCredentialsBeforeChallenge_ = true;
  shouldRedirect_ = true;
  showAccurateProgress_ = true;
  shouldResetDownloadProgress_ = true;
  shouldResetUploadProgress_ = true;
  allowCompressedResponse_ = true;
  shouldWaitToInflateCompressedResponses_ = true;
  defaultResponseEncoding_ = platform::base::Encoding::ISOLatin1;
  shouldPresentProxyAuthenticationDialog_ = true;
  {
    // Both class-wide defaults under one hold of the class lock.
    std::lock_guard classHold(classLock());
    timeOutSeconds_ = defaultTimeOut();
    downloadCache_ = defaultCacheSlot();
  }
  useSessionPersistence_ = true;
  useCookiePersistence_ = true;
  validatesSecureCertificate_ = true;
  if (cookies_) cookies_->request.clear();
  if (selectors_) *selectors_ = defaultSelectors();
  // A fresh request has nothing built for a URL yet: it takes the URL as it
  // stands, without setURL's extra move, comparison and resets.
  if (!url_ && !request_ && !authentications().requestAuthentication && !authentications().proxyAuthentication &&
      !redirectURL_) {
    url_ = std::move(url);
  } else {
    setURL(std::move(url));
  }
}

std::mutex& NKHTTPRequest::stepTargetLock() {
  static std::mutex lock;
  return lock;
}

namespace {

// A request's side structure, made on first use.
template <class Side>
Side& madeOnFirstUse(std::unique_ptr<Side>& side) {
  if (!side) side = std::make_unique<Side>();
  return *side;
}

// What a side structure not made yet reads as. Never destroyed: a request
// still running on the network thread when the process exits reads it.
template <class Side>
const Side& emptySide() {
  static const Side* none = new Side();
  return *none;
}

}  // namespace

NKHTTPRequest::FileDownload& NKHTTPRequest::changeFileDownload() { return madeOnFirstUse(fileDownload_); }
const NKHTTPRequest::FileDownload& NKHTTPRequest::noFileDownload() { return emptySide<FileDownload>(); }
NKHTTPRequest::UploadBody& NKHTTPRequest::changeUpload() { return madeOnFirstUse(upload_); }
const NKHTTPRequest::UploadBody& NKHTTPRequest::noUpload() { return emptySide<UploadBody>(); }
NKHTTPRequest::CallerValues& NKHTTPRequest::changeCallerValues() { return madeOnFirstUse(callerValues_); }
const NKHTTPRequest::CallerValues& NKHTTPRequest::noCallerValues() { return emptySide<CallerValues>(); }
NKHTTPRequest::LiveTransfer& NKHTTPRequest::changeLive() {
  if (!live_) {
    auto& spares = spareLiveTransfers();
    if (!spares.empty()) {
      live_ = std::move(spares.back());
      spares.pop_back();
    }
  }
  return madeOnFirstUse(live_);
}
const NKHTTPRequest::LiveTransfer& NKHTTPRequest::noLiveTransfer() { return emptySide<LiveTransfer>(); }

std::vector<std::unique_ptr<NKHTTPRequest::LiveTransfer>>& NKHTTPRequest::spareLiveTransfers() {
  // Requests run one after another on a thread (the network thread above
  // all): those finished leave their structures to those that start next.
  thread_local std::vector<std::unique_ptr<LiveTransfer>> spares;
  return spares;
}

void NKHTTPRequest::dropIdleLiveTransfer() {
  // A stream or timer still held is torn down by its own steps (a kept
  // connection's stream goes back to its record there), never here.
  if (!live_ || live_->readStream || live_->statusTimer) return;
  // As many as the shared queue runs at once, and a few more.
  constexpr std::size_t kMostSpares = 8;
  auto& spares = spareLiveTransfers();
  if (spares.size() >= kMostSpares) {
    live_.reset();
    return;
  }
  *live_ = LiveTransfer();
  spares.push_back(std::move(live_));
}
NKHTTPRequest::Authentications& NKHTTPRequest::changeAuthentications() { return madeOnFirstUse(authentications_); }
const NKHTTPRequest::Authentications& NKHTTPRequest::noAuthentications() { return emptySide<Authentications>(); }

void NKHTTPRequest::forgetAuthenticationObjects() {
  if (!authentications_) return;
  authentications_->requestAuthentication.reset();
  authentications_->proxyAuthentication.reset();
}

const NKHTTPRequest::DelegateSelectors& NKHTTPRequest::defaultSelectors() {
  static const DelegateSelectors selectors{
      RequestSelector("requestStarted:", &NKHTTPRequestDelegate::requestStarted),
      HeadersSelector("request:didReceiveResponseHeaders:", &NKHTTPRequestDelegate::requestDidReceiveResponseHeaders),
      RedirectSelector("request:willRedirectToURL:", &NKHTTPRequestDelegate::requestWillRedirectToURL),
      RequestSelector("requestFinished:", &NKHTTPRequestDelegate::requestFinished),
      RequestSelector("requestFailed:", &NKHTTPRequestDelegate::requestFailed),
      DataSelector("request:didReceiveData:", &NKHTTPRequestDelegate::requestDidReceiveData)};
  return selectors;
}

std::shared_ptr<NKHTTPRequest> NKHTTPRequest::requestWithURL(std::optional<Url> url) {
  return make<NKHTTPRequest>(std::move(url));
}

std::shared_ptr<NKHTTPRequest> NKHTTPRequest::requestWithURL(std::optional<Url> url,
                                                             const std::shared_ptr<NKCacheDelegate>& cache,
                                                             NKCachePolicy policy) {
  auto request = requestWithURL(std::move(url));
  request->setDownloadCache(cache);
  request->setCachePolicy(policy);
  return request;
}

NKHTTPRequest::~NKHTTPRequest() {
  std::lock_guard lock(cancelledLock_);
  destroying_ = true;
  authenticationNeeded_ = 0;
  request_.reset();
  callerValues_.reset();
  cancelLoad();
  if (live().statusTimer) live().statusTimer->invalidate();
  if (live_) live_->statusTimer.reset();
  releaseBlocksOnMainThread();
}

// ---- class-wide state ---------------------------------------------------------

std::shared_ptr<platform::threads::OperationQueue> NKHTTPRequest::sharedQueue() {
  static std::shared_ptr<platform::threads::OperationQueue> queue = [] {
    auto q = platform::threads::OperationQueue::create("NKHTTPRequest shared queue");
    q->setMaxConcurrentOperationCount(4);
    return q;
  }();
  return queue;
}

platform::threads::Thread& NKHTTPRequest::threadForRequest(const NKHTTPRequest&) {
  // Made once and kept for the life of the process: requests on it may
  // outlive any owner, and no static destructor must wait for it at exit.
  static platform::threads::Thread* thread = [] {
    auto* made = new platform::threads::Thread("NKHTTPRequest");
    // The reports of a turn of the network loop reach the main thread together.
    made->runLoop().setBatchesMainThreadPerforms(true);
    return made;
  }();
  return *thread;
}

double NKHTTPRequest::defaultTimeOutSeconds() {
  std::lock_guard lock(classLock());
  return defaultTimeOut();
}

void NKHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
  std::lock_guard lock(classLock());
  defaultTimeOut() = seconds;
}

std::shared_ptr<NKCacheDelegate> NKHTTPRequest::defaultCache() {
  std::lock_guard lock(classLock());
  return defaultCacheSlot();
}

void NKHTTPRequest::setDefaultCache(std::shared_ptr<NKCacheDelegate> cache) {
  std::lock_guard lock(classLock());
  defaultCacheSlot() = std::move(cache);
}

std::shared_ptr<NKTransferMonitor> NKHTTPRequest::transferMonitor() { return monitorSlot().load(); }

void NKHTTPRequest::setTransferMonitor(std::shared_ptr<NKTransferMonitor> monitor) {
  monitorSlot().store(monitor ? std::move(monitor) : makeProgressMonitor());
}

std::shared_ptr<NKBodyCodec> NKHTTPRequest::bodyCodec() {
  std::lock_guard lock(classLock());
  return codecSlot();
}

void NKHTTPRequest::setBodyCodec(std::shared_ptr<NKBodyCodec> codec) {
  std::lock_guard lock(classLock());
  codecSlot() = codec ? std::move(codec) : makeGzipBodyCodec();
}

bool NKHTTPRequest::isNetworkInUse() { return NKConnectionPool::shared().runningRequestCount() != 0; }

void NKHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) { activityIndicatorFlag() = update; }

void NKHTTPRequest::setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler) {
  std::lock_guard lock(classLock());
  activityIndicatorHandler() = std::move(handler);
}

void NKHTTPRequest::showNetworkActivityIndicator() {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(classLock());
    handler = activityIndicatorHandler();
  }
  if (handler) platform::threads::performOnMainThread([handler] { handler(true); }, RunLoop::isMainThread());
}

void NKHTTPRequest::hideNetworkActivityIndicator() {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(classLock());
    handler = activityIndicatorHandler();
  }
  if (handler) platform::threads::performOnMainThread([handler] { handler(false); }, RunLoop::isMainThread());
}

void NKHTTPRequest::hideNetworkActivityIndicatorAfterDelay() {
  platform::threads::performAfterDelay(0.5, [] { hideNetworkActivityIndicatorIfNeeeded(); });
}

void NKHTTPRequest::hideNetworkActivityIndicatorIfNeeeded() {
  std::lock_guard lock(NKConnectionPool::shared().lock());
  if (NKConnectionPool::shared().runningRequestCount() == 0) hideNetworkActivityIndicator();
}

// Whether streams coming and going should reach the indicator at all.
bool nkShouldUpdateNetworkActivityIndicator() {
  {
    std::lock_guard lock(classLock());
    if (!activityIndicatorHandler()) return false;
  }
  return activityIndicatorFlag();
}

void NKHTTPRequest::expirePersistentConnections() { NKConnectionPool::shared().expirePersistentConnections(); }

// ---- properties with side effects -----------------------------------------------

std::optional<Url> NKHTTPRequest::url() const {
  std::lock_guard lock(cancelledLock_);
  return url_;
}

void NKHTTPRequest::setURL(std::optional<Url> url) {
  std::lock_guard lock(cancelledLock_);
  if (url_.sameAs(url)) return;
  url_ = std::move(url);
  request_.reset();
  forgetAuthenticationObjects();
  redirectURL_.reset();
}

std::string NKHTTPRequest::requestMethod() const {
  std::lock_guard lock(cancelledLock_);
  return requestMethod_;
}

void NKHTTPRequest::setRequestMethod(const std::string& method) {
  std::lock_guard lock(cancelledLock_);
  if (method == requestMethod_) return;
  requestMethod_ = method;
  const UploadBody& body = upload();
  if (method == "POST" || method == "PUT" || (body.postBody && !body.postBody->empty()) || !body.postBodyFilePath.empty()) {
    shouldAttemptPersistentConnection_ = false;
  }
}

std::shared_ptr<platform::base::Object> NKHTTPRequest::delegate() const {
  std::lock_guard lock(cancelledLock_);
  return delegate_.lock();
}
void NKHTTPRequest::setDelegate(const std::shared_ptr<platform::base::Object>& delegate) {
  std::lock_guard lock(cancelledLock_);
  delegate_ = delegate;
}
std::shared_ptr<platform::base::Object> NKHTTPRequest::queue() const {
  std::lock_guard lock(cancelledLock_);
  return queue_;
}
void NKHTTPRequest::setQueue(std::shared_ptr<platform::base::Object> queue) {
  std::lock_guard lock(cancelledLock_);
  queue_ = std::move(queue);
}
std::shared_ptr<platform::base::Object> NKHTTPRequest::uploadProgressDelegate() const {
  std::lock_guard lock(cancelledLock_);
  return uploadProgressDelegate_.lock();
}
void NKHTTPRequest::setUploadProgressDelegate(const std::shared_ptr<platform::base::Object>& delegate) {
  std::lock_guard lock(cancelledLock_);
  uploadProgressDelegate_ = delegate;
}
std::shared_ptr<platform::base::Object> NKHTTPRequest::downloadProgressDelegate() const {
  std::lock_guard lock(cancelledLock_);
  return downloadProgressDelegate_.lock();
}
void NKHTTPRequest::setDownloadProgressDelegate(const std::shared_ptr<platform::base::Object>& delegate) {
  std::lock_guard lock(cancelledLock_);
  downloadProgressDelegate_ = delegate;
}
std::shared_ptr<NKHTTPRequest> NKHTTPRequest::mainRequest() const {
  std::lock_guard lock(cancelledLock_);
  return mainRequest_.lock();
}
void NKHTTPRequest::setMainRequest(const std::shared_ptr<NKHTTPRequest>& request) {
  std::lock_guard lock(cancelledLock_);
  mainRequest_ = request;
}
std::shared_ptr<NKCacheDelegate> NKHTTPRequest::downloadCache() const {
  std::lock_guard lock(cancelledLock_);
  return downloadCache_.lock();
}
void NKHTTPRequest::setDownloadCache(const std::shared_ptr<NKCacheDelegate>& cache) {
  std::lock_guard lock(cancelledLock_);
  downloadCache_ = cache;
}

// Lock-free: an operation queue asks every waiting operation on each pass.
bool NKHTTPRequest::isCancelled() const { return cancelled_.load(); }

// ---- starting ---------------------------------------------------------------------

void NKHTTPRequest::startAsynchronous() { sharedQueue()->addOperation(self()); }

void NKHTTPRequest::start() {
  inProgress_ = true;
  auto& thread = threadForRequest(*this);
  {
    std::lock_guard lock(cancelledLock_);
    std::lock_guard target(stepTargetLock());
    requestLoop_ = thread.sharedRunLoop();
  }
  auto me = self();
  // The network loop runs in the default mode only, which is always one of
  // its common modes: no mode set needs to be built for the perform.
  platform::threads::performOnRunLoop(thread.runLoop(), [me = std::move(me)] { me->runMainCatchingExceptions(); },
                                      false);
}

void NKHTTPRequest::startSynchronous() {
  auto keep = self();
  auto& loop = RunLoop::current();
  std::string mode(NKHTTPRequestRunLoopMode);
  {
    std::lock_guard lock(cancelledLock_);
    std::lock_guard target(stepTargetLock());
    isSynchronous_ = true;
    runLoopMode_ = NKHTTPRequestRunLoopMode;
    requestLoop_ = loop.shared_from_this();
  }
  inProgress_ = true;
  if (!isCancelled() && !complete()) {
    // Keeps the private mode from running dry while the request waits for
    // something that is not a source of its own (a delegate confirming a
    // redirect from another thread); woken when the request completes.
    auto keeper = platform::threads::SignalSource::create([] {});
    loop.addSource(keeper, mode);
    runMainCatchingExceptions();
    // A response that redirects is complete too; the request goes on until
    // the redirect has been followed (or refused).
    while (!complete() || (needsRedirect() && !error())) loop.runMode(mode, platform::threads::kDistantFuture);
    keeper->invalidate();
  }
  inProgress_ = false;
}

void NKHTTPRequest::runMainCatchingExceptions() {
  auto keep = self();
  try {
    main();
  } catch (const platform::base::NamedException& exception) {
    std::lock_guard lock(cancelledLock_);
    platform::base::Dictionary info;
    info.set(Error::LocalizedDescriptionKey, exception.name());
    info.set(Error::LocalizedFailureReasonKey, exception.reason());
    Error error(NKHTTPRequestErrorDomain, NKUnhandledExceptionError, info);
    error.setUnderlyingError(Error(NKHTTPRequestErrorDomain, NKUnhandledExceptionError, exception.userInfo()));
    failWithError(error);
  } catch (const std::exception& exception) {
    // Anything else thrown by a step would end the network thread; it is
    // reported the same way instead.
    std::lock_guard lock(cancelledLock_);
    platform::base::Dictionary info;
    info.set(Error::LocalizedDescriptionKey, "std::exception");
    info.set(Error::LocalizedFailureReasonKey, exception.what());
    failWithError(Error(NKHTTPRequestErrorDomain, NKUnhandledExceptionError, info));
  }
}

void NKHTTPRequest::performOnRequestThread(std::function<void()> step) {
  std::shared_ptr<RunLoop> loop;
  std::string mode;
  {
    // Not cancelledLock_: a cancel from another thread never waits for a
    // step under way.
    std::lock_guard target(stepTargetLock());
    loop = requestLoop_;
    mode = runLoopMode_;
  }
  if (!loop) {
    loop = threadForRequest(*this).sharedRunLoop();
    mode = std::string(platform::threads::kDefaultRunLoopMode);
  }
  platform::threads::performOnRunLoop(*loop, std::move(step), false, {mode});
}

// ---- finishing ---------------------------------------------------------------------

void NKHTTPRequest::markAsFinished() {
  std::shared_ptr<NKHTTPRequest> keep;
  try {
    keep = self();
  } catch (const std::bad_weak_ptr&) {
  }
  {
    std::lock_guard lock(cancelledLock_);
    request_.reset();
    forgetAuthenticationObjects();
    dropIdleLiveTransfer();
  }
  bool wasInProgress = inProgress_.load();
  bool wasFinished = finished_.load();
  if (!wasFinished) willChangeValueForKey("isFinished");
  if (wasInProgress) {
    willChangeValueForKey("isExecuting");
    inProgress_ = false;
    finished_ = true;
    didChangeValueForKey("isExecuting");
  } else {
    inProgress_ = false;
    finished_ = true;
  }
  if (!wasFinished) didChangeValueForKey("isFinished");
  endBackgroundTaskIfHeld();
}

// ---- cancelling --------------------------------------------------------------------

void NKHTTPRequest::cancel() {
  auto me = self();
  performOnRequestThread([me] { me->cancelStep(); });
}

void NKHTTPRequest::cancelStep() {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  // A request waiting for its delegate to confirm a redirect is complete
  // but not over: it can still be cancelled.
  if (cancelled_ || (complete_ && !needsRedirect_)) return;
  needsRedirect_ = false;
  failWithError(NKRequestCancelledError());
  complete_ = true;
  cancelLoad();
  willChangeValueForKey("isCancelled");
  cancelled_ = true;
  didChangeValueForKey("isCancelled");
}

void NKHTTPRequest::clearDelegatesAndCancel() {
  {
    std::lock_guard lock(cancelledLock_);
    delegate_.reset();
    queue_.reset();
    downloadProgressDelegate_.reset();
    uploadProgressDelegate_.reset();
    releaseBlocksOnMainThread();
  }
  cancel();
}

void NKHTTPRequest::releaseBlocksOnMainThread() {
  std::lock_guard lock(cancelledLock_);
  auto old = std::move(closures_);
  if (!old) return;
  // The closures may hold objects that belong to the main thread; their
  // last reference goes there.
  platform::threads::performOnMainThread([old = std::move(old)]() mutable { old.reset(); },
                                         RunLoop::isMainThread());
}

// ---- copying --------------------------------------------------------------------------

std::shared_ptr<NKHTTPRequest> NKHTTPRequest::copy() const {
  auto other = make<NKHTTPRequest>(url());
  other->copyConfigurationFrom(*this);
  return other;
}

void NKHTTPRequest::copyConfigurationFrom(const NKHTTPRequest& source) {
  if (&source == this) return;
  std::scoped_lock locks(cancelledLock_, source.cancelledLock_);
  NKHTTPRequest* other = this;
  const NKHTTPRequest& from = source;
  other->delegate_ = from.delegate_;
  other->requestMethod_ = from.requestMethod_;
  other->shouldStreamPostDataFromDisk_ = from.shouldStreamPostDataFromDisk_;
  if (from.upload_ || other->upload_) {
    const UploadBody& body = from.upload();
    UploadBody& copy = other->changeUpload();
    copy.postBody = body.postBody;
    copy.postBodyFilePath = body.postBodyFilePath;
    copy.postBodyError = body.postBodyError ? std::make_unique<const Error>(*body.postBodyError) : nullptr;
  }
  other->requestHeaders_ = from.requestHeaders();  // with the defaults a built request sent
  other->storeCookies(&CookieLists::request, from.cookieLists().request);
  other->useCookiePersistence_ = from.useCookiePersistence_;
  other->useKeychainPersistence_ = from.useKeychainPersistence_;
  other->useSessionPersistence_ = from.useSessionPersistence_;
  other->allowCompressedResponse_ = from.allowCompressedResponse_;
  if (from.fileDownload_ || other->fileDownload_) {
    other->changeFileDownload().downloadDestinationPath = from.fileDownload().downloadDestinationPath;
    other->changeFileDownload().temporaryFileDownloadPath = from.fileDownload().temporaryFileDownloadPath;
  }
  other->username_ = from.username_;
  other->password_ = from.password_;
  other->domain_ = from.domain_;
  other->proxyUsername_ = from.proxyUsername_;
  other->proxyPassword_ = from.proxyPassword_;
  other->proxyDomain_ = from.proxyDomain_;
  other->proxyHost_ = from.proxyHost_;
  other->proxyPort_ = from.proxyPort_;
  other->proxyType_ = from.proxyType_;
  other->uploadProgressDelegate_ = from.uploadProgressDelegate_;
  other->downloadProgressDelegate_ = from.downloadProgressDelegate_;
  other->shouldPresentAuthenticationDialog_ = from.shouldPresentAuthenticationDialog_;
  other->shouldPresentProxyAuthenticationDialog_ = from.shouldPresentProxyAuthenticationDialog_;
  other->postLength_ = from.postLength_;
  other->haveBuiltPostBody_ = from.haveBuiltPostBody_;
  if (from.selectors_ || other->selectors_) {
    auto& selectors = other->changeSelectors();
    selectors.didStart = from.selectors().didStart;
    selectors.didFinish = from.selectors().didFinish;
    selectors.didFail = from.selectors().didFail;
  }
  other->timeOutSeconds_ = from.timeOutSeconds_;
  other->shouldResetDownloadProgress_ = from.shouldResetDownloadProgress_;
  other->shouldResetUploadProgress_ = from.shouldResetUploadProgress_;
  other->showAccurateProgress_ = from.showAccurateProgress_;
  other->defaultResponseEncoding_ = from.defaultResponseEncoding_;
  other->allowResumeForFileDownloads_ = from.allowResumeForFileDownloads_;
  other->useHTTPVersionOne_ = from.useHTTPVersionOne_;
  other->shouldRedirect_ = from.shouldRedirect_;
  other->validatesSecureCertificate_ = from.validatesSecureCertificate_;
  // The caller's values and client certificate (userInfo and tag among them).
  if (from.callerValues_) {
    other->changeCallerValues() = *from.callerValues_;
  } else {
    other->callerValues_.reset();
  }
  other->PACurl_ = from.PACurl_;
  other->shouldPresentCredentialsBeforeChallenge_ = from.shouldPresentCredentialsBeforeChallenge_;
  other->numberOfTimesToRetryOnTimeout_ = from.numberOfTimesToRetryOnTimeout_;
  other->shouldUseRFC2616RedirectBehaviour_ = from.shouldUseRFC2616RedirectBehaviour_;
  other->shouldAttemptPersistentConnection_ = from.shouldAttemptPersistentConnection_;
  other->persistentConnectionTimeoutSeconds_ = from.persistentConnectionTimeoutSeconds_;
  if (from.authentications_ || other->authentications_) {
    other->changeAuthentications().authenticationScheme = from.authentications().authenticationScheme;
  }
}

// What a HEAD request takes over from the request it runs on behalf of.
#define NK_HEAD_REQUEST_FIELDS(X)                                                                              \
  X(requestHeaders_) X(useCookiePersistence_) X(useKeychainPersistence_)                   \
  X(useSessionPersistence_) X(allowCompressedResponse_) X(username_) X(password_) X(domain_)                  \
  X(proxyUsername_) X(proxyPassword_) X(proxyDomain_) X(proxyHost_) X(proxyPort_) X(proxyType_)               \
  X(shouldPresentAuthenticationDialog_) X(shouldPresentProxyAuthenticationDialog_) X(timeOutSeconds_)         \
  X(useHTTPVersionOne_) X(validatesSecureCertificate_)                                                          \
  X(PACurl_) X(shouldPresentCredentialsBeforeChallenge_) X(numberOfTimesToRetryOnTimeout_)                     \
  X(shouldUseRFC2616RedirectBehaviour_) X(shouldAttemptPersistentConnection_)                                  \
  X(persistentConnectionTimeoutSeconds_)

std::shared_ptr<NKHTTPRequest> NKHTTPRequest::makeRequestOfSameClass(std::optional<Url> url) const {
  return make<NKHTTPRequest>(std::move(url));
}

std::shared_ptr<NKHTTPRequest> NKHTTPRequest::HEADRequest() {
  // The fields are copied under this request's lock alone and applied under
  // the HEAD request's lock alone: the HEAD request's steps take its lock
  // and then this one's (it builds this request's headers), so holding both
  // here would invert that order.
  struct Fields {
#define NK_DECLARE(field) decltype(NKHTTPRequest::field) field;
    NK_HEAD_REQUEST_FIELDS(NK_DECLARE)
#undef NK_DECLARE
  } fields;
  std::optional<Url> target;
  std::vector<platform::net::Cookie> requestCookies;
  // The client certificate goes along; the caller's own values do not.
  std::unique_ptr<CallerValues> certificate;
  {
    std::lock_guard lock(cancelledLock_);
    target = url_;
#define NK_TAKE(field) fields.field = field;
    NK_HEAD_REQUEST_FIELDS(NK_TAKE)
#undef NK_TAKE
    requestCookies = cookieLists().request;
    if (callerValues_ && (callerValues_->clientCertificateIdentity || !callerValues_->clientCertificates.empty())) {
      certificate = std::make_unique<CallerValues>();
      certificate->clientCertificateIdentity = callerValues_->clientCertificateIdentity;
      certificate->clientCertificates = callerValues_->clientCertificates;
    }
  }
  auto head = makeRequestOfSameClass(std::move(target));
  std::lock_guard headLock(head->cancelledLock_);
#define NK_GIVE(field) head->field = std::move(fields.field);
  NK_HEAD_REQUEST_FIELDS(NK_GIVE)
#undef NK_GIVE
  head->storeCookies(&CookieLists::request, std::move(requestCookies));
  head->callerValues_ = std::move(certificate);
  head->mainRequest_ = self();
  head->requestMethod_ = "HEAD";
  return head;
}

#undef NK_HEAD_REQUEST_FIELDS

}  // namespace courier::http
