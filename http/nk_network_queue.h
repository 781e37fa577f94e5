#pragma once

// NKNetworkQueue: an operation queue for NKHTTPRequest objects. Fill it
// while it is suspended (as it is when new), then go(). It counts its
// requests, adds their upload and download sizes and progress into one pair
// of progress indicators, forwards each request's callbacks to its delegate
// through the selectors chosen, sends the queue-finished selector when the
// count returns to 0, and by default cancels the remaining requests when one
// fails.
//
// The selectors are sent without asking the delegate first: a caller that
// sets one must implement it (otherwise the named exception
// "InvalidArgumentException" is raised, as for any unrecognised selector).
//
// With showAccurateProgress progress is counted in bytes: a GET added while
// the queue is still suspended gets a HEAD request first, so its size is
// known before any download starts. Without it every request counts as one
// unit of upload and one of download.
//
// Threads: configure and add on any thread (adding builds the request's body
// on the calling thread when progress is accurate); the callbacks arrive from
// the requests on the main thread, where the counters change. The requests
// themselves run on the engine's network thread. Always held by shared_ptr
// (queue()). Not copyable as a C++ object: copy() makes a new empty queue.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/nk_http_request.h"
#include "http/nk_http_request_delegate.h"
#include "http/nk_progress_delegate.h"
#include "platform/base/selector.h"
#include "platform/base/value.h"
#include "platform/threads/operation_queue.h"

namespace courier::http {

inline constexpr const char* NKAttemptToAddInvalidRequestException = "AttemptToAddInvalidRequest";

class NKNetworkQueue : public NKHTTPRequestDelegate,
                       public NKProgressDelegate,
                       public std::enable_shared_from_this<NKNetworkQueue> {
 public:
  using RequestSelector = NKHTTPRequest::RequestSelector;
  using HeadersSelector = NKHTTPRequest::HeadersSelector;
  using RedirectSelector = NKHTTPRequest::RedirectSelector;
  using QueueSelector = platform::base::Selector<void(NKNetworkQueue&)>;

  static constexpr int kMaxConcurrentRequests = 4;
  // Queue priority of the HEAD requests that measure downloads first.
  static constexpr int kHEADRequestPriority = 10;

  // A new suspended queue running at most 4 requests at once. Any thread.
  static std::shared_ptr<NKNetworkQueue> queue();

  NKNetworkQueue();
  // Clears the queue reference of every request still in it.
  ~NKNetworkQueue() override;
  NKNetworkQueue(const NKNetworkQueue&) = delete;
  NKNetworkQueue& operator=(const NKNetworkQueue&) = delete;

  // A new queue with the same delegate, selectors, progress delegates,
  // failure and progress modes and a copy of userInfo; no requests, no
  // counters.
  std::shared_ptr<NKNetworkQueue> copy() const;

  // ---- running (any thread) ----
  void go();
  bool isSuspended() const;
  void setSuspended(bool suspended);
  // Cancels every request; clears the delegate, both progress delegates and
  // the start, headers, fail, finish and queue-finished selectors; suspends.
  void reset();
  // Zeroes the four byte counters, then cancels every request (each then
  // fails with code 4 and reports here).
  void cancelAllOperations();
  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int count);
  std::vector<std::shared_ptr<platform::threads::Operation>> operations() const;
  std::size_t operationCount() const;
  // Blocks until every request has finished; not from the main thread while
  // requests still have reports to deliver there.
  void waitUntilAllOperationsAreFinished();

  // Adds a request. Raises "AttemptToAddInvalidRequest" for any other kind
  // of operation.
  void addOperation(const std::shared_ptr<platform::threads::Operation>& operation);
  // A HEAD request made to measure a download before it starts.
  void addHEADOperation(const std::shared_ptr<NKHTTPRequest>& request);

  // ---- properties (set before go(); read on the main thread) ----
  std::shared_ptr<platform::base::Object> delegate() const;
  void setDelegate(const std::shared_ptr<platform::base::Object>& delegate);
  RequestSelector requestDidStartSelector() const;
  void setRequestDidStartSelector(RequestSelector selector);
  HeadersSelector requestDidReceiveResponseHeadersSelector() const;
  void setRequestDidReceiveResponseHeadersSelector(HeadersSelector selector);
  RedirectSelector requestWillRedirectSelector() const;
  void setRequestWillRedirectSelector(RedirectSelector selector);
  RequestSelector requestDidFinishSelector() const;
  void setRequestDidFinishSelector(RequestSelector selector);
  RequestSelector requestDidFailSelector() const;
  void setRequestDidFailSelector(RequestSelector selector);
  QueueSelector queueDidFinishSelector() const;
  void setQueueDidFinishSelector(QueueSelector selector);

  // Stored weakly; setting one resets it to 0 when it answers setProgress().
  std::shared_ptr<platform::base::Object> uploadProgressDelegate() const;
  void setUploadProgressDelegate(const std::shared_ptr<platform::base::Object>& delegate);
  std::shared_ptr<platform::base::Object> downloadProgressDelegate() const;
  void setDownloadProgressDelegate(const std::shared_ptr<platform::base::Object>& delegate);

  std::uint64_t bytesUploadedSoFar() const;
  std::uint64_t totalBytesToUpload() const;
  std::uint64_t bytesDownloadedSoFar() const;
  std::uint64_t totalBytesToDownload() const;
  bool shouldCancelAllRequestsOnFailure() const;
  void setShouldCancelAllRequestsOnFailure(bool cancel);
  int requestsCount() const;
  bool showAccurateProgress() const;
  void setShowAccurateProgress(bool accurate);
  platform::base::Dictionary userInfo() const;
  void setUserInfo(platform::base::Dictionary userInfo);

  // ---- request callbacks (main thread) ----
  void requestStarted(NKHTTPRequest& request) override;
  void requestDidReceiveResponseHeaders(NKHTTPRequest& request, const NKHeaderDictionary& headers) override;
  void requestWillRedirectToURL(NKHTTPRequest& request, const platform::base::Url& url) override;
  // Only when a redirect selector is set and the delegate answers it.
  bool respondsToRequestWillRedirectToURL() const override;
  void requestFinished(NKHTTPRequest& request) override;
  void requestFailed(NKHTTPRequest& request) override;
  // Passed to the delegate; answered only when the delegate answers them.
  void authenticationNeededForRequest(NKHTTPRequest& request) override;
  bool respondsToAuthenticationNeededForRequest() const override;
  void proxyAuthenticationNeededForRequest(NKHTTPRequest& request) override;
  bool respondsToProxyAuthenticationNeededForRequest() const override;

  // ---- progress callbacks (main thread) ----
  void requestDidReceiveBytes(NKHTTPRequest& request, std::int64_t bytes) override;
  void requestDidSendBytes(NKHTTPRequest& request, std::int64_t bytes) override;
  void requestIncrementDownloadSizeBy(NKHTTPRequest& request, std::int64_t newLength) override;
  void requestIncrementUploadSizeBy(NKHTTPRequest& request, std::int64_t newLength) override;

 private:
  NKHTTPRequestDelegate* requestDelegate() const;
  void resetIndicator(const std::weak_ptr<platform::base::Object>& indicator);

  std::shared_ptr<platform::threads::OperationQueue> operations_;
  mutable std::recursive_mutex mutex_;

  std::weak_ptr<platform::base::Object> delegate_;
  RequestSelector requestDidStartSelector_;
  HeadersSelector requestDidReceiveResponseHeadersSelector_;
  RedirectSelector requestWillRedirectSelector_;
  RequestSelector requestDidFinishSelector_;
  RequestSelector requestDidFailSelector_;
  QueueSelector queueDidFinishSelector_;
  std::weak_ptr<platform::base::Object> uploadProgressDelegate_;
  std::weak_ptr<platform::base::Object> downloadProgressDelegate_;
  std::uint64_t bytesUploadedSoFar_ = 0;
  std::uint64_t totalBytesToUpload_ = 0;
  std::uint64_t bytesDownloadedSoFar_ = 0;
  std::uint64_t totalBytesToDownload_ = 0;
  bool shouldCancelAllRequestsOnFailure_ = true;
  int requestsCount_ = 0;
  bool showAccurateProgress_ = false;
  platform::base::Dictionary userInfo_;
};

}  // namespace courier::http
