// Reporting: every event goes to the delegate (through its stored selector),
// then the request's closure, then the queue, on the main thread. Also the
// failure and success entry points and the closure setters.

#include <atomic>
#include <cstdint>
#include <typeindex>

#include "http/nk_connection_pool.h"
#include "http/nk_http_request.h"
#include "http/nk_http_request_closures.h"
#include "http/nk_http_request_delegate.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"

namespace courier::http {

using platform::base::Url;
using platform::threads::RunLoop;

std::recursive_mutex& nkProgressLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// Hands a report to the main thread; runs it at once when already there, so
// that a synchronous request on the main thread has its reports delivered
// before the step that caused them returns.
void onMainThread(std::function<void()> report) {
  platform::threads::performOnMainThread(std::move(report), RunLoop::isMainThread());
}

NKHTTPRequestDelegate* asRequestDelegate(const std::shared_ptr<platform::base::Object>& object) {
  return dynamic_cast<NKHTTPRequestDelegate*>(object.get());
}

// One report on the main thread: the delegate through its selector, then
// the closure, then the queue. Each is read under the request's lock just
// before its turn, since the caller's code run by one step may change the
// next; a step with nothing to run lets the next be read under the same hold.
template <class ReadSelector, class Closures, class Block, class ToQueue, class... Args>
void deliverReport(NKHTTPRequest& request, std::recursive_mutex& mutex,
                   const std::weak_ptr<platform::base::Object>& delegateField, ReadSelector readSelector,
                   const std::shared_ptr<Closures>& closures, Block Closures::Fields::*blockField,
                   const std::shared_ptr<platform::base::Object>& queueField, ToQueue toQueue,
                   const Args&... args) {
  std::shared_ptr<platform::base::Object> delegate;
  decltype(readSelector()) selector;
  Block block;
  std::shared_ptr<platform::base::Object> queue;
  bool queueRead = false;
  const auto readBlockAndMaybeQueue = [&] {
    if (closures) block = closures->get(blockField);
    if (!block) {
      queue = queueField;
      queueRead = true;
    }
  };
  {
    std::lock_guard lock(mutex);
    delegate = delegateField.lock();
    if (delegate) {
      selector = readSelector();
    } else {
      readBlockAndMaybeQueue();
    }
  }
  if (delegate) {
    selector.performIfResponds(delegate.get(), request, args...);
    std::lock_guard lock(mutex);
    readBlockAndMaybeQueue();
  }
  if (block) block(args...);
  if (!queueRead) {
    std::lock_guard lock(mutex);
    queue = queueField;
  }
  if (auto* queueDelegate = asRequestDelegate(queue)) toQueue(*queueDelegate);
}

// Setters hold the request's lock, so no two of them write the set at
// once: a plain read and store loses no bit and costs no locked instruction.
void noteClosureGiven(std::atomic<std::uint32_t>& everSet, std::uint32_t bit) {
  const auto set = everSet.load(std::memory_order_relaxed);
  if ((set & bit) == 0) everSet.store(set | bit, std::memory_order_relaxed);
}

}  // namespace

// ---- closures ------------------------------------------------------------------

#define NK_CLOSURE_SETTER(Setter, Type, field)             \
  void NKHTTPRequest::Setter(Type block) {                 \
    std::lock_guard lock(cancelledLock_);                  \
    if (block) noteClosureGiven(closuresEverSet_, Closures::bit(&ClosureFields::field)); \
    if (!closures_) {                                      \
      if (!block) return;                                  \
      closures_ = std::make_shared<Closures>();            \
    }                                                      \
    auto old = closures_->exchange(&ClosureFields::field, std::move(block)); \
    if (old) onMainThread([old = std::move(old)]() mutable { old = nullptr; }); \
  }

NK_CLOSURE_SETTER(setStartedBlock, Closure, started)
NK_CLOSURE_SETTER(setHeadersReceivedBlock, HeadersClosure, headersReceived)
NK_CLOSURE_SETTER(setCompletionBlock, Closure, completion)
NK_CLOSURE_SETTER(setFailedBlock, Closure, failure)
NK_CLOSURE_SETTER(setBytesReceivedBlock, ProgressClosure, bytesReceived)
NK_CLOSURE_SETTER(setBytesSentBlock, ProgressClosure, bytesSent)
NK_CLOSURE_SETTER(setDownloadSizeIncrementedBlock, SizeClosure, downloadSizeIncremented)
NK_CLOSURE_SETTER(setUploadSizeIncrementedBlock, SizeClosure, uploadSizeIncremented)
NK_CLOSURE_SETTER(setDataReceivedBlock, DataClosure, dataReceived)
NK_CLOSURE_SETTER(setAuthenticationNeededBlock, Closure, authenticationNeeded)
NK_CLOSURE_SETTER(setProxyAuthenticationNeededBlock, Closure, proxyAuthenticationNeeded)
NK_CLOSURE_SETTER(setRequestRedirectedBlock, Closure, requestRedirected)
#undef NK_CLOSURE_SETTER

// The closure field is read again on the main thread at call time, so a
// closure released meanwhile (clearDelegatesAndCancel) is never called.
template <class Block, class... Args>
void NKHTTPRequest::callClosureLater(Block ClosureFields::*field, Args... args) {
  // Nobody listens: no report is built (each one wakes the main thread).
  // A closure never given needs no look under the lock.
  if ((closuresEverSet_.load(std::memory_order_relaxed) & Closures::bit(field)) == 0) return;
  {
    std::lock_guard lock(cancelledLock_);
    if (!closures_ || !closures_->find(field)) return;
  }
  std::weak_ptr<NKHTTPRequest> weak = weakSelf();
  onMainThread([weak, field, args...] {
    auto me = weak.lock();
    if (!me) return;
    Block block;
    {
      std::lock_guard lock(me->cancelledLock_);
      if (me->closures_) block = me->closures_->get(field);
    }
    if (block) block(args...);
  });
}

void NKHTTPRequest::callBytesReceivedBlock(std::uint64_t size, std::uint64_t total) {
  callClosureLater(&ClosureFields::bytesReceived, size, total);
}

void NKHTTPRequest::callBytesSentBlock(std::uint64_t size, std::uint64_t total) {
  callClosureLater(&ClosureFields::bytesSent, size, total);
}

void NKHTTPRequest::callDownloadSizeIncrementedBlock(std::int64_t size) {
  callClosureLater(&ClosureFields::downloadSizeIncremented, size);
}

void NKHTTPRequest::callUploadSizeIncrementedBlock(std::int64_t size) {
  callClosureLater(&ClosureFields::uploadSizeIncremented, size);
}

// ---- who answers what ---------------------------------------------------------------

bool NKHTTPRequest::delegateReceivesData() const {
  std::lock_guard lock(cancelledLock_);
  auto delegate = delegate_.lock();
  if (!delegate || !selectors().didReceiveData.respondsTo(delegate.get())) return false;
  // The default selector names an optional operation of the delegate
  // interface: it counts only when the delegate says it implements it.
  if (selectors().didReceiveData.targetType() == std::type_index(typeid(NKHTTPRequestDelegate))) {
    auto* requestDelegate = asRequestDelegate(delegate);
    return requestDelegate != nullptr && requestDelegate->respondsToRequestDidReceiveData();
  }
  return true;
}

bool NKHTTPRequest::delegateConfirmsRedirect() const {
  std::lock_guard lock(cancelledLock_);
  auto delegate = delegate_.lock();
  bool delegateAnswers = false;
  if (delegate && selectors().willRedirect.respondsTo(delegate.get())) {
    if (selectors().willRedirect.targetType() == std::type_index(typeid(NKHTTPRequestDelegate))) {
      auto* requestDelegate = asRequestDelegate(delegate);
      delegateAnswers = requestDelegate != nullptr && requestDelegate->respondsToRequestWillRedirectToURL();
    } else {
      delegateAnswers = true;
    }
  }
  auto* queueDelegate = asRequestDelegate(queue_);
  return delegateAnswers || (queueDelegate != nullptr && queueDelegate->respondsToRequestWillRedirectToURL());
}

bool NKHTTPRequest::hasDataReceivedBlock() const {
  std::lock_guard lock(cancelledLock_);
  return closures_ && closures_->find(&ClosureFields::dataReceived);
}

// ---- deliveries ------------------------------------------------------------------------

// Whether anyone would hear a report: a report nobody hears is not sent to
// the main thread at all (each one wakes it).
namespace {
template <class Selector>
bool delegateAnswers(const std::weak_ptr<platform::base::Object>& delegate, const Selector& selector) {
  auto object = delegate.lock();
  return object && selector.respondsTo(object.get());
}

// Whether the closure is set; a closure never given is known to be unset
// without reading the set.
template <class Closures, class Block>
bool closureGiven(const std::atomic<std::uint32_t>& everSet, const std::shared_ptr<Closures>& closures,
                  Block Closures::Fields::*field) {
  return (everSet.load(std::memory_order_relaxed) & Closures::bit(field)) != 0 && closures && closures->find(field);
}
}  // namespace

void NKHTTPRequest::requestStarted() {
  if (error_ || mainRequest_.lock()) return;
  if (!delegateAnswers(delegate_, selectors().didStart) &&
      !closureGiven(closuresEverSet_, closures_, &ClosureFields::started) && !queue_) {
    return;
  }
  onMainThread([me = self()] {
    deliverReport(*me, me->cancelledLock_, me->delegate_, [&] { return me->selectors().didStart; }, me->closures_,
                  &ClosureFields::started,
                  me->queue_, [&](NKHTTPRequestDelegate& queue) { queue.requestStarted(*me); });
  });
}

void NKHTTPRequest::requestReceivedResponseHeaders() {
  if (error_ || mainRequest_.lock()) return;
  if (!delegateAnswers(delegate_, selectors().didReceiveResponseHeaders) &&
      !closureGiven(closuresEverSet_, closures_, &ClosureFields::headersReceived) && !queue_) {
    return;
  }
  const NKHeaderDictionary* map = responseHeaderMap();
  NKHeaderDictionary headers = map ? *map : NKHeaderDictionary();
  onMainThread([me = self(), headers = std::move(headers)] {
    deliverReport(*me, me->cancelledLock_, me->delegate_,
                  [&] { return me->selectors().didReceiveResponseHeaders; }, me->closures_,
                  &ClosureFields::headersReceived, me->queue_,
                  [&](NKHTTPRequestDelegate& queue) { queue.requestDidReceiveResponseHeaders(*me, headers); }, headers);
  });
}

void NKHTTPRequest::requestRedirected() {
  if (error_ || mainRequest_.lock()) return;
  if (!asRequestDelegate(delegate_.lock()) && !(closures_ && closures_->find(&ClosureFields::requestRedirected))) return;
  auto me = self();
  onMainThread([me] {
    if (auto* delegate = asRequestDelegate(me->delegate())) delegate->requestRedirected(*me);
    Closure block;
    {
      std::lock_guard lock(me->cancelledLock_);
      if (me->closures_) block = me->closures_->get(&ClosureFields::requestRedirected);
    }
    if (block) block();
  });
}

void NKHTTPRequest::requestWillRedirectToURL(Url url) {
  if (error_ || mainRequest_.lock()) return;
  auto me = self();
  onMainThread([me, url = std::move(url)] {
    auto delegate = me->delegate();
    auto selector = me->willRedirectSelector();
    if (delegate) selector.performIfResponds(delegate.get(), *me, url);
    auto* queue = asRequestDelegate(me->queue());
    if (queue != nullptr && queue->respondsToRequestWillRedirectToURL()) queue->requestWillRedirectToURL(*me, url);
  });
}

void NKHTTPRequest::passOnReceivedData(std::string data) {
  auto me = self();
  onMainThread([me, data = std::move(data)] {
    if (me->delegateReceivesData()) {
      auto delegate = me->delegate();
      auto selector = me->didReceiveDataSelector();
      if (delegate) selector.performIfResponds(delegate.get(), *me, data);
    }
    DataClosure block;
    {
      std::lock_guard lock(me->cancelledLock_);
      if (me->closures_) block = me->closures_->get(&ClosureFields::dataReceived);
    }
    if (block) block(data);
  });
}

// The end of the request, to the delegate, the closure and the queue.
void NKHTTPRequest::reportOutcome(bool succeeded) {
  auto report = [me = self(), succeeded] {
    deliverReport(*me, me->cancelledLock_, me->delegate_,
                  [&] { return succeeded ? me->selectors().didFinish : me->selectors().didFail; },
                  me->closures_, succeeded ? &ClosureFields::completion : &ClosureFields::failure, me->queue_,
                  [&](NKHTTPRequestDelegate& queue) {
                    if (succeeded) {
                      queue.requestFinished(*me);
                    } else {
                      queue.requestFailed(*me);
                    }
                  });
  };
  if (isPACFileRequest_) {
    report();
  } else {
    onMainThread(std::move(report));
  }
}

// ---- outcomes ------------------------------------------------------------------------------

void NKHTTPRequest::requestFinished() {
  std::lock_guard lock(cancelledLock_);
  if (error_ || mainRequest_.lock() || destroying_) return;
  reportOutcome(true);
}

void NKHTTPRequest::failWithError(const Error& error) {
  std::lock_guard lock(cancelledLock_);
  complete_ = true;
  if (error.code() != NKAuthenticationErrorType && error.code() != NKTooMuchRedirectionErrorType) {
    connectionCanBeReused_ = false;
    leaveConnection(true);
    destroyReadStream();
  }
  if (connectionCanBeReused_ && connectionInfo_) {
    std::lock_guard poolLock(NKConnectionPool::shared().lock());
    connectionInfo_->expires = platform::threads::Clock::now() + persistentConnectionTimeoutSeconds_;
  }
  if (cancelled_ || error_ || destroying_) return;
  if (auto cache = downloadCache_.lock()) {
    if ((cachePolicy_ & NKFallbackToCacheIfLoadFailsCachePolicy) != 0 && cache->canUseCachedDataForRequest(*this)) {
      useDataFromCache();
      return;
    }
  }
  error_ = std::make_unique<const Error>(error);
  auto reporter = self();
  if (auto main = mainRequest_.lock()) {
    main->setError(error);
    reporter = main;
  }
  reporter->reportOutcome(false);
  if (inProgress_) markAsFinished();
}

}  // namespace courier::http
