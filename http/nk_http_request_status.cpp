// The status timer of an attempt: idle time-outs (with restarts when
// retries remain), the measurement of bytes sent, and the throttling step.

#include "http/nk_connection_pool.h"
#include "http/nk_http_request.h"
#include "platform/threads/run_loop.h"

namespace courier::http {

using platform::threads::Clock;

void NKHTTPRequest::updateStatus() {
  auto keep = self();
  checkRequestStatus();
  std::lock_guard lock(cancelledLock_);
  if (!inProgress_ && live().statusTimer) stopStatusTimer();
}

void NKHTTPRequest::checkRequestStatus() {
  auto keep = self();
  std::lock_guard lock(cancelledLock_);
  if (cancelled_ || complete_) return;
  performThrottling();
  if (shouldTimeOut()) {
    if (numberOfTimesToRetryOnTimeout_ > retryCount_) {
      retryAfterTimeOut();
    } else {
      failWithError(NKRequestTimedOutError());
      cancelLoad();
      complete_ = true;
    }
    return;
  }
  if (live().readStream) {
    if (postLength_ != 0) {
      lastBytesSent_ = totalBytesSent_;
      auto written = static_cast<std::uint64_t>(std::max<std::int64_t>(0, live().readStream->bytesWritten()));
      if (written > totalBytesSent_) {
        lastActivityTime_ = Clock::now();
        transferMonitor()->incrementBandwidthUsedInLastSecond(written - totalBytesSent_);
      }
      totalBytesSent_ = written;
      // Once the socket's send queue is full nothing more is handed to the
      // kernel for a while, though the peer is still reading: its
      // acknowledgements count as activity too.
      if (auto acknowledged = live().readStream->peerAcknowledgedBytes()) {
        LiveTransfer& transfer = changeLive();
        if (transfer.peerAcknowledgedBytes && *acknowledged > *transfer.peerAcknowledgedBytes) {
          lastActivityTime_ = Clock::now();
        }
        transfer.peerAcknowledgedBytes = acknowledged;
      }
    }
    transferMonitor()->updateProgressIndicators(*this);
  }
}

bool NKHTTPRequest::shouldTimeOut() {
  if (!live().readStream || !readStreamIsScheduled_ || !lastActivityTime_ || timeOutSeconds_ <= 0) return false;
  double idle = Clock::now() - *lastActivityTime_;
  if (idle <= timeOutSeconds_) return false;
  if (postLength_ == 0) return true;
  if (uploadBufferSize_ != 0 && totalBytesSent_ > uploadBufferSize_) return true;
  // The body may still sit in the first send buffer, which says nothing
  // about the peer: allow half as long again.
  return idle > 1.5 * timeOutSeconds_;
}

// A restarted attempt begins from a clean slate: the old stream and its
// connection record are closed, the download file is closed (and deleted
// unless it is resumed), so nothing of the old attempt leaks into the new.
void NKHTTPRequest::retryAfterTimeOut() {
  abandonAttempt();
  forceNewConnection_ = true;
  ++retryCount_;
  updatePartialDownloadSize();
  if (error_) return;
  if (partialDownloadSize_ > 0 && request_) {
    std::string range = "bytes=" + std::to_string(partialDownloadSize_) + "-";
    requestHeaders_["Range"] = range;
    request_->setHeaderFieldValue("Range", range);
  }
  startRequest();
}

void NKHTTPRequest::performThrottlingForBodyStream() {
  std::unique_lock lock(cancelledLock_, std::try_to_lock);
  if (!lock.owns_lock() || cancelled_ || complete_) return;
  performThrottling();
}

void NKHTTPRequest::performThrottling() {
  if (!live().readStream) return;
  auto monitor = transferMonitor();
  monitor->measureBandwidthUsage();
  if (monitor->isBandwidthThrottled()) {
    auto wake = monitor->throttleWakeUpTime();
    if (!wake) return;
    auto now = Clock::now();
    if (*wake > now && readStreamIsScheduled_) {
      unscheduleReadStream();
    } else if (*wake <= now && !readStreamIsScheduled_) {
      scheduleReadStream();
    }
  } else if (!readStreamIsScheduled_ && !complete_) {
    scheduleReadStream();
  }
}

}  // namespace courier::http
