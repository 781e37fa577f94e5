#include "http/nk_progress_monitor.h"

#include <mutex>
#include <optional>

#include "http/bandwidth_throttle.h"
#include "http/nk_http_request.h"
#include "http/nk_input_stream.h"
#include "http/nk_progress_delegate.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"

namespace courier::http {

using platform::base::Object;
using platform::threads::RunLoop;

namespace {

// Serialises setProgress() on indicators.
std::mutex& progressLock() {
  static std::mutex lock;
  return lock;
}

// Inline when already on the main thread (a synchronous request there runs
// its own run-loop mode, which queued reports would miss).
void onMainThread(std::function<void()> report) {
  platform::threads::performOnMainThread(std::move(report), RunLoop::isMainThread());
}

std::shared_ptr<NKHTTPRequest> keep(NKHTTPRequest& request) {
  return std::static_pointer_cast<NKHTTPRequest>(request.shared_from_this());
}

NKProgressDelegate* asProgressDelegate(const std::shared_ptr<Object>& object) {
  return dynamic_cast<NKProgressDelegate*>(object.get());
}

enum class Direction { kUpload, kDownload };

std::shared_ptr<Object> indicatorOf(const NKHTTPRequest& request, Direction direction) {
  return direction == Direction::kUpload ? request.uploadProgressDelegate() : request.downloadProgressDelegate();
}

// Who hears progress of one direction, read once per step rather than per
// report: a step runs with the request's lock held, so no other thread can
// change them meanwhile. Only on the main thread do reports and closures run
// inline, where the caller's code may change them: there they are read
// again after each. A report nobody would hear is not built (each one wakes
// the main thread).
class Listeners {
 public:
  // Read by the caller (from the fields, the request's lock held).
  Listeners(const NKHTTPRequest& request, Direction direction, const std::shared_ptr<Object>& queue,
            const std::shared_ptr<Object>& indicator)
      : request_(request),
        direction_(direction),
        queue_(asProgressDelegate(queue) != nullptr),
        indicator_(asProgressDelegate(indicator) != nullptr) {}
  bool any() { return queue() || indicator(); }
  bool indicator() {
    if (!indicator_) indicator_ = asProgressDelegate(indicatorOf(request_, direction_)) != nullptr;
    return *indicator_;
  }
  // After something that may have run the caller's code: read again, through
  // the request's accessors, when next asked.
  void refresh() {
    if (!RunLoop::isMainThread()) return;
    queue_.reset();
    indicator_.reset();
  }

 private:
  bool queue() {
    if (!queue_) queue_ = asProgressDelegate(request_.queue()) != nullptr;
    return *queue_;
  }

  const NKHTTPRequest& request_;
  const Direction direction_;
  std::optional<bool> queue_;  // empty: to be read again
  std::optional<bool> indicator_;
};

// Reports an amount of bytes to the queue, then the progress delegate.
void sendBytesReport(NKHTTPRequest& request, Direction direction, Listeners& listeners, std::int64_t amount) {
  if (!listeners.any()) return;
  onMainThread([request = keep(request), direction, amount] {
    for (const auto& listener : {request->queue(), indicatorOf(*request, direction)}) {
      if (auto* delegate = asProgressDelegate(listener)) {
        if (direction == Direction::kUpload) {
          delegate->requestDidSendBytes(*request, amount);
        } else {
          delegate->requestDidReceiveBytes(*request, amount);
        }
      }
    }
  });
  listeners.refresh();
}

void showFraction(NKHTTPRequest& request, Direction direction, Listeners& listeners, std::uint64_t progress,
                  std::uint64_t total) {
  if (!listeners.indicator()) return;
  std::weak_ptr<NKHTTPRequest> weak = keep(request);
  NKProgressMonitor::updateProgressIndicator(
      [weak, direction]() -> std::shared_ptr<Object> {
        auto request = weak.lock();
        return request ? indicatorOf(*request, direction) : nullptr;
      },
      progress, total);
  listeners.refresh();
}

}  // namespace

void NKProgressMonitor::updateProgressIndicator(std::function<std::shared_ptr<Object>()> indicator,
                                                std::uint64_t progress, std::uint64_t total) {
  // A total of 0 only occurs for a finished transfer with nothing to move.
  const double fraction =
      total == 0 ? 1.0 : static_cast<double>(progress) / static_cast<double>(total);
  onMainThread([indicator = std::move(indicator), fraction] {
    auto target = indicator();
    auto* delegate = asProgressDelegate(target);
    if (delegate == nullptr || !delegate->respondsToSetProgress()) return;
    std::lock_guard lock(progressLock());
    delegate->setProgress(static_cast<float>(fraction));
  });
}

void NKProgressMonitor::updateProgressIndicator(const std::weak_ptr<Object>& indicator, std::uint64_t progress,
                                                std::uint64_t total) {
  updateProgressIndicator([indicator] { return indicator.lock(); }, progress, total);
}

namespace {

void incrementUploadSize(NKHTTPRequest& request, Listeners& listeners, std::int64_t amount) {
  if (listeners.any()) {
    onMainThread([request = keep(request), amount] {
      for (const auto& listener : {request->queue(), request->uploadProgressDelegate()}) {
        if (auto* delegate = asProgressDelegate(listener)) delegate->requestIncrementUploadSizeBy(*request, amount);
      }
    });
  }
  request.callUploadSizeIncrementedBlock(amount);
  listeners.refresh();
}

void incrementDownloadSize(NKHTTPRequest& request, Listeners& listeners, std::int64_t amount) {
  if (listeners.any()) {
    onMainThread([request = keep(request), amount] {
      for (const auto& listener : {request->queue(), request->downloadProgressDelegate()}) {
        if (auto* delegate = asProgressDelegate(listener)) delegate->requestIncrementDownloadSizeBy(*request, amount);
      }
    });
  }
  request.callDownloadSizeIncrementedBlock(amount);
  listeners.refresh();
}

}  // namespace

// The steps below read and write the request's progress fields directly
// under one hold of its lock (the request calls them holding it already)
// rather than through accessors that take it for each field. Fields are
// read where the accessors were, after any caller code that ran inline.
using RequestLock = std::lock_guard<std::recursive_mutex>;

void NKProgressMonitor::incrementUploadSizeBy(NKHTTPRequest& request, std::int64_t amount) {
  RequestLock lock(request.cancelledLock_);
  Listeners listeners(request, Direction::kUpload, request.queue_, request.uploadProgressDelegate_.lock());
  incrementUploadSize(request, listeners, amount);
}

void NKProgressMonitor::incrementDownloadSizeBy(NKHTTPRequest& request, std::int64_t amount) {
  RequestLock lock(request.cancelledLock_);
  Listeners listeners(request, Direction::kDownload, request.queue_, request.downloadProgressDelegate_.lock());
  incrementDownloadSize(request, listeners, amount);
}

void NKProgressMonitor::removeUploadProgressSoFar(NKHTTPRequest& request) {
  RequestLock lock(request.cancelledLock_);
  const std::uint64_t sent = request.totalBytesSent_;
  const std::int64_t withdrawn = -static_cast<std::int64_t>(sent);
  Listeners listeners(request, Direction::kUpload, request.queue_, request.uploadProgressDelegate_.lock());
  sendBytesReport(request, Direction::kUpload, listeners, withdrawn);
  showFraction(request, Direction::kUpload, listeners, 0, request.postLength_);
  // The closure's size is unsigned: the negative amount travels as its
  // two's complement.
  request.callBytesSentBlock(static_cast<std::uint64_t>(withdrawn), request.postLength_);
}

void NKProgressMonitor::attemptStarted(NKHTTPRequest& request) {
  RequestLock lock(request.cancelledLock_);
  if (request.shouldResetUploadProgress_) {
    Listeners listeners(request, Direction::kUpload, request.queue_, request.uploadProgressDelegate_.lock());
    incrementUploadSize(request, listeners,
                        request.showAccurateProgress_ ? static_cast<std::int64_t>(request.postLength_) : 1);
    showFraction(request, Direction::kUpload, listeners, 0, 1);
  }
  if (request.shouldResetDownloadProgress_ && request.partialDownloadSize_ == 0) {
    Listeners listeners(request, Direction::kDownload, request.queue_, request.downloadProgressDelegate_.lock());
    showFraction(request, Direction::kDownload, listeners, 0, 1);
  }
}

// Two requests: each is asked through its accessors, so that neither lock is
// held while the other is taken.
// Each request's fields are read under one hold of its lock (the request's
// step holds its own already; the receiving one's is taken after it, as the
// accessors would).
void NKProgressMonitor::responseLengthKnown(NKHTTPRequest& request, NKHTTPRequest& receiving, bool hadContentLength) {
  bool accurate = false;
  {
    RequestLock lock(request.cancelledLock_);
    if (!request.shouldResetDownloadProgress_) return;
    accurate = request.showAccurateProgress_;
  }
  if (!hadContentLength) {
    // Measured in bytes until now, the download becomes one unit.
    incrementDownloadSizeBy(receiving, 1);
    return;
  }
  if (!accurate) return;
  std::int64_t amount = 1;  // a compressed answer to a HEAD request says nothing of the real size
  {
    RequestLock lock(receiving.cancelledLock_);
    if (receiving.showAccurateProgress_) {
      amount = static_cast<std::int64_t>(receiving.contentLength_ + receiving.partialDownloadSize_);
    }
  }
  incrementDownloadSizeBy(receiving, amount);
}

void NKProgressMonitor::updateProgressIndicators(NKHTTPRequest& request) {
  RequestLock lock(request.cancelledLock_);
  if (request.requestMethod_ == "HEAD" && request.mainRequest_.lock()) return;
  if (request.showAccurateProgress_ || (request.complete_ && !request.updatedProgress_)) {
    updateUploadProgress(request);
    updateDownloadProgress(request);
  }
}

void NKProgressMonitor::updateUploadProgress(NKHTTPRequest& request) {
  RequestLock lock(request.cancelledLock_);
  if (request.isCancelled() || request.totalBytesSent_ == 0) return;
  const std::uint64_t sent = request.totalBytesSent_;
  const std::uint64_t postLength = request.postLength_;
  std::uint64_t bufferSize = request.uploadBufferSize_;
  Listeners listeners(request, Direction::kUpload, request.queue_, request.uploadProgressDelegate_.lock());
  // The first bytes to show as sent are what the connection swallowed into
  // its send buffer at once; they say nothing about the peer's progress.
  if (bufferSize == 0 && sent != postLength) {
    bufferSize = sent;
    request.uploadBufferSize_ = bufferSize;
    incrementUploadSize(request, listeners, -static_cast<std::int64_t>(bufferSize));
  }
  std::int64_t amount;
  if (request.showAccurateProgress_) {
    if (sent < postLength && request.lastBytesSent_ == 0) return;
    amount = static_cast<std::int64_t>(sent - request.lastBytesSent_);
    if (amount == 0) return;
  } else {
    amount = 1;
    request.updatedProgress_ = true;
  }
  sendBytesReport(request, Direction::kUpload, listeners, amount);
  showFraction(request, Direction::kUpload, listeners, sent - bufferSize, postLength - bufferSize);
  request.callBytesSentBlock(static_cast<std::uint64_t>(amount), postLength);
}

void NKProgressMonitor::updateDownloadProgress(NKHTTPRequest& request) {
  RequestLock lock(request.cancelledLock_);
  if (!request.haveResponseHead() || request.needsRedirect_) return;
  const std::uint64_t contentLength = request.contentLength_;
  if (contentLength == 0 && !request.complete_) return;
  const std::uint64_t partial = request.partialDownloadSize_;
  const std::uint64_t received = request.totalBytesRead_ + partial;
  std::int64_t amount;
  if (request.showAccurateProgress_ && contentLength != 0) {
    amount = static_cast<std::int64_t>(received - request.lastBytesRead_);
    if (amount == 0) return;
  } else {
    amount = 1;
    request.updatedProgress_ = true;
  }
  Listeners listeners(request, Direction::kDownload, request.queue_, request.downloadProgressDelegate_.lock());
  sendBytesReport(request, Direction::kDownload, listeners, amount);
  showFraction(request, Direction::kDownload, listeners, received, contentLength + partial);
  request.callBytesReceivedBlock(static_cast<std::uint64_t>(amount), contentLength + partial);
  request.lastBytesRead_ = received;
}

bool NKProgressMonitor::isBandwidthThrottled() { return NKBandwidthThrottle::isBandwidthThrottled(); }

void NKProgressMonitor::incrementBandwidthUsedInLastSecond(std::uint64_t bytes) {
  NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(bytes);
}

void NKProgressMonitor::measureBandwidthUsage() { NKBandwidthThrottle::measureBandwidthUsage(); }

std::optional<platform::threads::ClockTime> NKProgressMonitor::throttleWakeUpTime() {
  return NKBandwidthThrottle::wakeUpTime();
}

std::uint64_t NKProgressMonitor::throttledReadSize(std::uint64_t size) {
  return NKBandwidthThrottle::throttledReadSize(size);
}

std::shared_ptr<platform::net::InputStream> NKProgressMonitor::bodyStreamForRequest(
    std::shared_ptr<platform::net::InputStream> stream, NKHTTPRequest& request) {
  std::weak_ptr<NKHTTPRequest> weak = keep(request);
  return NKInputStream::initWithInputStream(std::move(stream), [weak] {
    if (auto owner = weak.lock()) owner->performThrottlingForBodyStream();
  });
}

std::shared_ptr<NKTransferMonitor> makeProgressMonitor() { return std::make_shared<NKProgressMonitor>(); }

}  // namespace courier::http
