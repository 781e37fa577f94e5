/*
 * Runs NKHTTPRequests on an operation queue and acts as their queue. addOperation rejects other
 * operations, counts each request, adds to the progress totals and registers itself with the
 * request. The requests then report start, headers, redirects, bytes, completion and failure back
 * here, and each report goes to the queue's delegate through the selector set for that event. A
 * recursive mutex_ guards counters, selectors and delegates, and every call out to a delegate or
 * indicator runs after it is released. The queue starts suspended: nothing runs before go() or
 * setSuspended(false).
 */
#include "http/nk_network_queue.h"

#include "http/nk_progress_monitor.h"
#include "platform/base/exceptions.h"

namespace courier::http {

using platform::base::Object;
using platform::threads::Operation;

// Always shared-owned, which addOperation's shared_from_this needs.
std::shared_ptr<NKNetworkQueue> NKNetworkQueue::queue() { return std::make_shared<NKNetworkQueue>(); }

NKNetworkQueue::NKNetworkQueue() : operations_(platform::threads::OperationQueue::create("NKNetworkQueue")) {
  // Suspended at first, so requests added before go() wait. That also lets addOperation put a
  // GET's HEAD request ahead of it.
  operations_->setSuspended(true);
  operations_->setMaxConcurrentOperationCount(kMaxConcurrentRequests);
}

NKNetworkQueue::~NKNetworkQueue() {
  for (const auto& operation : operations_->operations()) {
    auto request = std::dynamic_pointer_cast<NKHTTPRequest>(operation);
    // Only requests whose queue is still this one are detached; requests registered with another
    // queue keep it.
    if (request && request->queue().get() == static_cast<Object*>(static_cast<NKHTTPRequestDelegate*>(this))) {
      request->setQueue(nullptr);
    }
  }
}

// Copies configuration only. Operations, counters and suspension are not copied: the copy starts
// empty and suspended, with the constructor's concurrency limit. scoped_lock takes both mutexes
// without lock-order deadlock.
std::shared_ptr<NKNetworkQueue> NKNetworkQueue::copy() const {
  auto other = queue();
  std::scoped_lock lock(mutex_, other->mutex_);
  other->delegate_ = delegate_;
  other->requestDidStartSelector_ = requestDidStartSelector_;
  other->requestDidReceiveResponseHeadersSelector_ = requestDidReceiveResponseHeadersSelector_;
  other->requestWillRedirectSelector_ = requestWillRedirectSelector_;
  other->requestDidFinishSelector_ = requestDidFinishSelector_;
  other->requestDidFailSelector_ = requestDidFailSelector_;
  other->queueDidFinishSelector_ = queueDidFinishSelector_;
  other->uploadProgressDelegate_ = uploadProgressDelegate_;
  other->downloadProgressDelegate_ = downloadProgressDelegate_;
  other->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
  other->showAccurateProgress_ = showAccurateProgress_;
  other->userInfo_ = userInfo_;
  return other;
}

// ---- running -------------------------------------------------------------------------------

void NKNetworkQueue::go() { setSuspended(false); }
bool NKNetworkQueue::isSuspended() const { return operations_->isSuspended(); }
void NKNetworkQueue::setSuspended(bool suspended) { operations_->setSuspended(suspended); }
int NKNetworkQueue::maxConcurrentOperationCount() const { return operations_->maxConcurrentOperationCount(); }
void NKNetworkQueue::setMaxConcurrentOperationCount(int count) { operations_->setMaxConcurrentOperationCount(count); }
std::vector<std::shared_ptr<Operation>> NKNetworkQueue::operations() const { return operations_->operations(); }
std::size_t NKNetworkQueue::operationCount() const { return operations_->operationCount(); }
void NKNetworkQueue::waitUntilAllOperationsAreFinished() { operations_->waitUntilAllOperationsAreFinished(); }

// Cancels everything, drops the delegates and the listed selectors, then suspends again. Flags and
// userInfo stay.
void NKNetworkQueue::reset() {
  cancelAllOperations();
  {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    uploadProgressDelegate_.reset();
    downloadProgressDelegate_.reset();
    requestDidStartSelector_ = {};
    requestDidReceiveResponseHeadersSelector_ = {};
    requestDidFailSelector_ = {};
    requestDidFinishSelector_ = {};
    queueDidFinishSelector_ = {};
  }
  setSuspended(true);
}

// The four progress counters are zeroed before cancelling; requestsCount_ is left as it is.
void NKNetworkQueue::cancelAllOperations() {
  {
    std::lock_guard lock(mutex_);
    bytesUploadedSoFar_ = 0;
    totalBytesToUpload_ = 0;
    bytesDownloadedSoFar_ = 0;
    totalBytesToDownload_ = 0;
  }
  operations_->cancelAllOperations();
}

void NKNetworkQueue::resetIndicator(const std::weak_ptr<Object>& indicator) {
  // 0 of 1 shows the indicator as empty.
  NKProgressMonitor::updateProgressIndicator(indicator, 0, 1);
}

void NKNetworkQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  auto request = std::dynamic_pointer_cast<NKHTTPRequest>(operation);
  if (!request) {
    platform::base::raise(NKAttemptToAddInvalidRequestException,
                          "Attempted to add an object that was not an NKHTTPRequest to an NKNetworkQueue");
  }
  bool accurate;
  std::weak_ptr<Object> uploadIndicator, downloadIndicator;
  {
    std::lock_guard lock(mutex_);
    // Counted when added. requestFinished and requestFailed count down, and reaching 0 fires
    // queueDidFinish.
    ++requestsCount_;
    accurate = showAccurateProgress_;
    uploadIndicator = uploadProgressDelegate_;
    downloadIndicator = downloadProgressDelegate_;
  }
  // In accurate mode, the upload total takes real body sizes. Otherwise each request adds 1 to
  // each total, so the totals count requests rather than bytes.
  if (accurate) {
    // The body decides the method (a body turns a GET into a POST) and the
    // upload size.
    request->buildPostBody();
    // A HEAD request is added only for a GET and only while suspended, and the GET waits on it
    // through the dependency. The download size can then be known before the GET starts.
    if (request->requestMethod() == "GET" && isSuspended()) {
      auto head = request->HEADRequest();
      addHEADOperation(head);
      request->addDependency(head);
      if (request->shouldResetDownloadProgress()) {
        resetIndicator(downloadIndicator);
        request->setShouldResetDownloadProgress(false);
      }
    }
    std::lock_guard lock(mutex_);
    // postLength is read after buildPostBody has built the body.
    totalBytesToUpload_ += request->postLength();
  } else {
    std::lock_guard lock(mutex_);
    totalBytesToDownload_ += 1;
    totalBytesToUpload_ += 1;
  }
  if (request->shouldResetUploadProgress()) {
    resetIndicator(uploadIndicator);
    request->setShouldResetUploadProgress(false);
  }
  // The request takes the queue's mode as it was when the request was added.
  request->setShowAccurateProgress(accurate);
  request->setQueue(shared_from_this());
  operations_->addOperation(request);
}

void NKNetworkQueue::addHEADOperation(const std::shared_ptr<NKHTTPRequest>& request) {
  request->setRequestMethod("HEAD");
  // Every size is known before the first download moves the indicator.
  request->setQueuePriority(kHEADRequestPriority);
  request->setShowAccurateProgress(true);
  request->setQueue(shared_from_this());
  operations_->addOperation(request);
}

// ---- forwarding ------------------------------------------------------------------------------

NKHTTPRequestDelegate* NKNetworkQueue::requestDelegate() const {
  // Null when the delegate is gone or is not an NKHTTPRequestDelegate.
  return dynamic_cast<NKHTTPRequestDelegate*>(delegate().get());
}

void NKNetworkQueue::requestStarted(NKHTTPRequest& request) {
  // The delegate and selector are each read under the lock and called without it, so a selector
  // may call back into the queue. Either one missing skips the call.
  auto target = delegate();
  auto selector = requestDidStartSelector();
  if (target && selector) selector(*target, request);
}

void NKNetworkQueue::requestDidReceiveResponseHeaders(NKHTTPRequest& request, const NKHeaderDictionary& headers) {
  auto target = delegate();
  auto selector = requestDidReceiveResponseHeadersSelector();
  if (target && selector) selector(*target, request, headers);
}

void NKNetworkQueue::requestWillRedirectToURL(NKHTTPRequest& request, const platform::base::Url& url) {
  auto target = delegate();
  auto selector = requestWillRedirectSelector();
  if (target && selector) selector(*target, request, url);
}

bool NKNetworkQueue::respondsToRequestWillRedirectToURL() const {
  auto selector = requestWillRedirectSelector();
  // False without a selector, or when the current delegate does not answer it.
  return selector && selector.respondsTo(delegate().get());
}

void NKNetworkQueue::requestFinished(NKHTTPRequest& request) {
  int remaining;
  {
    std::lock_guard lock(mutex_);
    // With three requests added, the third to end brings this to 0.
    remaining = --requestsCount_;
  }
  auto target = delegate();
  auto selector = requestDidFinishSelector();
  if (target && selector) selector(*target, request);
  // queueDidFinish fires after that request's own callback.
  if (remaining == 0) {
    auto finished = queueDidFinishSelector();
    if (target && finished) finished(*target, *this);
  }
}

void NKNetworkQueue::requestFailed(NKHTTPRequest& request) {
  int remaining;
  bool cancelRest;
  {
    std::lock_guard lock(mutex_);
    remaining = --requestsCount_;
    // The flag is read under the same lock as the decrement.
    cancelRest = shouldCancelAllRequestsOnFailure_;
  }
  auto target = delegate();
  auto selector = requestDidFailSelector();
  if (target && selector) selector(*target, request);
  if (remaining == 0) {
    auto finished = queueDidFinishSelector();
    if (target && finished) finished(*target, *this);
  }
  // Cancels only while other requests remain; cancelling also zeroes the progress counters.
  if (cancelRest && remaining > 0) cancelAllOperations();
}

void NKNetworkQueue::authenticationNeededForRequest(NKHTTPRequest& request) {
  // Forwarded only to a request delegate that says it handles authentication; otherwise the call
  // does nothing.
  if (auto* target = requestDelegate(); target && target->respondsToAuthenticationNeededForRequest()) {
    target->authenticationNeededForRequest(request);
  }
}

bool NKNetworkQueue::respondsToAuthenticationNeededForRequest() const {
  auto* target = requestDelegate();
  return target != nullptr && target->respondsToAuthenticationNeededForRequest();
}

void NKNetworkQueue::proxyAuthenticationNeededForRequest(NKHTTPRequest& request) {
  if (auto* target = requestDelegate(); target && target->respondsToProxyAuthenticationNeededForRequest()) {
    target->proxyAuthenticationNeededForRequest(request);
  }
}

bool NKNetworkQueue::respondsToProxyAuthenticationNeededForRequest() const {
  auto* target = requestDelegate();
  return target != nullptr && target->respondsToProxyAuthenticationNeededForRequest();
}

// ---- progress -------------------------------------------------------------------------------

namespace {

// Adds `bytes` to one direction's count and shows the new fraction on that
// direction's indicator. Amounts are signed (a withdrawn attempt reports a
// negative one); the counters wrap back as the arithmetic says.
void addTransferredBytes(std::recursive_mutex& mutex, std::uint64_t& soFar, const std::uint64_t& total,
                         const std::weak_ptr<Object>& indicatorSlot, std::int64_t bytes) {
  std::weak_ptr<Object> indicator;
  std::uint64_t nowSoFar, nowTotal;
  {
    std::lock_guard lock(mutex);
    // A negative amount cast to unsigned wraps modulo 2^64, so adding it subtracts: 500 plus -200
    // gives 300.
    soFar += static_cast<std::uint64_t>(bytes);
    indicator = indicatorSlot;
    nowSoFar = soFar;
    nowTotal = total;
  }
  // The indicator update runs outside the lock and is skipped once the indicator is gone.
  if (!indicator.expired()) NKProgressMonitor::updateProgressIndicator(indicator, nowSoFar, nowTotal);
}

}  // namespace

void NKNetworkQueue::requestDidReceiveBytes(NKHTTPRequest& /*request*/, std::int64_t bytes) {
  addTransferredBytes(mutex_, bytesDownloadedSoFar_, totalBytesToDownload_, downloadProgressDelegate_, bytes);
}

void NKNetworkQueue::requestDidSendBytes(NKHTTPRequest& /*request*/, std::int64_t bytes) {
  addTransferredBytes(mutex_, bytesUploadedSoFar_, totalBytesToUpload_, uploadProgressDelegate_, bytes);
}

void NKNetworkQueue::requestIncrementDownloadSizeBy(NKHTTPRequest& /*request*/, std::int64_t newLength) {
  std::lock_guard lock(mutex_);
  // The same wrap applies, so a negative length shrinks the total.
  totalBytesToDownload_ += static_cast<std::uint64_t>(newLength);
}

void NKNetworkQueue::requestIncrementUploadSizeBy(NKHTTPRequest& /*request*/, std::int64_t newLength) {
  std::lock_guard lock(mutex_);
  totalBytesToUpload_ += static_cast<std::uint64_t>(newLength);
}

// ---- properties ----------------------------------------------------------------------------

#define NK_QUEUE_PROPERTY(Type, getter, Setter)   \
  Type NKNetworkQueue::getter() const {           \
    std::lock_guard lock(mutex_);                 \
    return getter##_;                             \
  }                                               \
  void NKNetworkQueue::Setter(Type value) {       \
    std::lock_guard lock(mutex_);                 \
    getter##_ = std::move(value);                 \
  }

// Each generated getter and setter takes mutex_; getters return a copy of the field.
NK_QUEUE_PROPERTY(NKNetworkQueue::RequestSelector, requestDidStartSelector, setRequestDidStartSelector)
NK_QUEUE_PROPERTY(NKNetworkQueue::HeadersSelector, requestDidReceiveResponseHeadersSelector,
                  setRequestDidReceiveResponseHeadersSelector)
NK_QUEUE_PROPERTY(NKNetworkQueue::RedirectSelector, requestWillRedirectSelector, setRequestWillRedirectSelector)
NK_QUEUE_PROPERTY(NKNetworkQueue::RequestSelector, requestDidFinishSelector, setRequestDidFinishSelector)
NK_QUEUE_PROPERTY(NKNetworkQueue::RequestSelector, requestDidFailSelector, setRequestDidFailSelector)
NK_QUEUE_PROPERTY(NKNetworkQueue::QueueSelector, queueDidFinishSelector, setQueueDidFinishSelector)
NK_QUEUE_PROPERTY(bool, shouldCancelAllRequestsOnFailure, setShouldCancelAllRequestsOnFailure)
NK_QUEUE_PROPERTY(bool, showAccurateProgress, setShowAccurateProgress)
NK_QUEUE_PROPERTY(platform::base::Dictionary, userInfo, setUserInfo)

#undef NK_QUEUE_PROPERTY

std::shared_ptr<Object> NKNetworkQueue::delegate() const {
  std::lock_guard lock(mutex_);
  // Held weakly, so this answers null once the delegate is destroyed.
  return delegate_.lock();
}

void NKNetworkQueue::setDelegate(const std::shared_ptr<Object>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::shared_ptr<Object> NKNetworkQueue::uploadProgressDelegate() const {
  std::lock_guard lock(mutex_);
  return uploadProgressDelegate_.lock();
}

void NKNetworkQueue::setUploadProgressDelegate(const std::shared_ptr<Object>& delegate) {
  {
    std::lock_guard lock(mutex_);
    uploadProgressDelegate_ = delegate;
  }
  // A newly set indicator is reset to empty right away, outside the lock.
  resetIndicator(delegate);
}

std::shared_ptr<Object> NKNetworkQueue::downloadProgressDelegate() const {
  std::lock_guard lock(mutex_);
  return downloadProgressDelegate_.lock();
}

void NKNetworkQueue::setDownloadProgressDelegate(const std::shared_ptr<Object>& delegate) {
  {
    std::lock_guard lock(mutex_);
    downloadProgressDelegate_ = delegate;
  }
  resetIndicator(delegate);
}

std::uint64_t NKNetworkQueue::bytesUploadedSoFar() const {
  std::lock_guard lock(mutex_);
  return bytesUploadedSoFar_;
}

std::uint64_t NKNetworkQueue::totalBytesToUpload() const {
  std::lock_guard lock(mutex_);
  return totalBytesToUpload_;
}

std::uint64_t NKNetworkQueue::bytesDownloadedSoFar() const {
  std::lock_guard lock(mutex_);
  return bytesDownloadedSoFar_;
}

std::uint64_t NKNetworkQueue::totalBytesToDownload() const {
  std::lock_guard lock(mutex_);
  return totalBytesToDownload_;
}

int NKNetworkQueue::requestsCount() const {
  std::lock_guard lock(mutex_);
  // The number of added requests that have not yet finished or failed.
  return requestsCount_;
}

}  // namespace courier::http
