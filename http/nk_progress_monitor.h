#pragma once

// The engine's progress reporting and bandwidth throttling: the transfer
// monitor every request uses unless another is installed.
//
// Progress goes, on the main thread, to three kinds of listener in this
// order: the request's queue, its upload or download progress delegate
// (an NKProgressDelegate; setProgress() only when it answers
// respondsToSetProgress()), then the request's byte-count closure. With
// showAccurateProgress the amounts are bytes; without it each request
// reports exactly one unit of upload and one of download when it completes.
// Listeners are read from the request when the report is delivered, so a
// listener that went away in between hears nothing.
//
// Throttling is NKBandwidthThrottle's; request bodies are sent through an
// NKInputStream that counts and limits them.
//
// Operations are called by the request on its own thread with its
// cancelledLock held; they never block on the main thread. The steps that
// read the request take that lock once themselves and read its fields
// directly (a friend), not through an accessor and a lock per field.

#include <cstdint>
#include <functional>
#include <memory>

#include "http/nk_request_extensions.h"

namespace courier::http {

class NKProgressDelegate;

class NKProgressMonitor : public NKTransferMonitor {
 public:
  void incrementUploadSizeBy(NKHTTPRequest& request, std::int64_t amount) override;
  void incrementDownloadSizeBy(NKHTTPRequest& request, std::int64_t amount) override;
  void removeUploadProgressSoFar(NKHTTPRequest& request) override;
  void attemptStarted(NKHTTPRequest& request) override;
  void responseLengthKnown(NKHTTPRequest& request, NKHTTPRequest& receiving, bool hadContentLength) override;
  void updateProgressIndicators(NKHTTPRequest& request) override;

  bool isBandwidthThrottled() override;
  void incrementBandwidthUsedInLastSecond(std::uint64_t bytes) override;
  void measureBandwidthUsage() override;
  std::optional<platform::threads::ClockTime> throttleWakeUpTime() override;
  std::uint64_t throttledReadSize(std::uint64_t size) override;
  std::shared_ptr<platform::net::InputStream> bodyStreamForRequest(std::shared_ptr<platform::net::InputStream> stream,
                                                                   NKHTTPRequest& request) override;

  // The steps of updateProgressIndicators, each on its own.
  void updateUploadProgress(NKHTTPRequest& request);
  void updateDownloadProgress(NKHTTPRequest& request);

  // Shows progress of total on the indicator that `indicator` returns when
  // the report is delivered on the main thread, when it answers
  // setProgress(); serialised by the progress lock. The fraction is
  // progress / total in double precision (1 when total is 0: nothing was to
  // be moved). Any thread.
  static void updateProgressIndicator(std::function<std::shared_ptr<platform::base::Object>()> indicator,
                                      std::uint64_t progress, std::uint64_t total);
  // The same for an indicator fixed now (held weakly until delivery).
  static void updateProgressIndicator(const std::weak_ptr<platform::base::Object>& indicator,
                                      std::uint64_t progress, std::uint64_t total);
};

std::shared_ptr<NKTransferMonitor> makeProgressMonitor();

}  // namespace courier::http
