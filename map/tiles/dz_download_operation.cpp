/*
 * Runs one download on the operation's own thread. start() opens the connection, records it and
 * the current run loop under the mutex, then turns the run loop until ended_ is set. Connection
 * callbacks arrive through ConnectionDelegate, accumulate the body in data_, and end in
 * complete(), which reports at most once and stops the loop. cancel() may come from any thread; it
 * sets ended_, drops the result block, and stops the loop and the connection. done() releases the
 * connection and buffer, removes the request's response from the shared URL cache, and finishes
 * the operation.
 */
#include "map/tiles/dz_download_operation.h"

#include <algorithm>

#include "map/services/dz_user_agent.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_connection.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread.h"

namespace courier::map {

using platform::base::Error;

// Forwards the connection's callbacks while the operation lives.
struct DZDownloadOperation::ConnectionDelegate : platform::net::URLConnectionDelegate {
  // Weak, so the connection's delegate does not keep the operation alive; callbacks that arrive
  // after it is gone are dropped.
  std::weak_ptr<DZDownloadOperation> operation;
  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse& response) override {
    if (auto op = operation.lock()) op->didReceiveResponse(response);
  }
  void connectionDidReceiveData(platform::net::URLConnection&, std::string_view data) override {
    if (auto op = operation.lock()) op->didReceiveData(data);
  }
  void connectionDidFinishLoading(platform::net::URLConnection&) override {
    if (auto op = operation.lock()) op->didFinishLoading();
  }
  void connectionDidFailWithError(platform::net::URLConnection&, const Error& error) override {
    if (auto op = operation.lock()) op->didFail(error);
  }
};

DZDownloadOperation::DZDownloadOperation(platform::net::URLRequest request, ResultBlock resultBlock)
    : request_(std::move(request)), resultBlock_(std::move(resultBlock)) {}

DZDownloadOperation::~DZDownloadOperation() = default;

std::size_t DZDownloadOperation::expectedSize() const {
  std::lock_guard lock(mutex_);
  return expectedSize_;
}

std::size_t DZDownloadOperation::reservedCapacity() const {
  std::lock_guard lock(mutex_);
  return data_.capacity();
}

void DZDownloadOperation::start() {
  // Cancelled before starting: finish without opening a connection.
  if (isCancelled()) {
    done();
    return;
  }
  setExecuting(true);
  auto delegate = std::make_shared<ConnectionDelegate>();
  // shared_from_this requires the operation to be held by a shared_ptr when it starts.
  delegate->operation = std::static_pointer_cast<DZDownloadOperation>(shared_from_this());
  auto connection = platform::net::URLConnection::create(DZUserAgent::brandedRequest(request_), delegate, false);
  if (!connection) {
    complete(std::nullopt, Error(kVIVurOzuErrorDomain, -1, std::string("Connection init error.")));
    return;
  }
  auto& loop = platform::threads::RunLoop::current();
  {
    std::lock_guard lock(mutex_);
    // If cancel() or a failure ended the operation while the connection was being made, the
    // connection is never started and no loop is run.
    if (ended_) return;  // cancelled meanwhile
    connection_ = connection;
    loop_ = &loop;
  }
  connection->start();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      // ended_ is checked under the lock on every turn; complete() and cancel() set it and stop
      // the loop so that runMode returns.
      if (ended_) break;
    }
    const auto result = loop.runMode(platform::threads::kDefaultRunLoopMode, platform::threads::kDistantFuture);
    // Nothing scheduled yet (or any more): wait a moment rather than spin.
    if (result == platform::threads::RunResult::kFinished) platform::threads::Thread::sleepFor(0.005);
  }
  std::lock_guard lock(mutex_);
  // Cleared so that a later complete() or cancel() does not stop a loop this operation no longer
  // runs.
  loop_ = nullptr;
}

void DZDownloadOperation::didReceiveResponse(const platform::net::URLResponse& response) {
  const int status = response.statusCode();
  // 200 and 206 start a fresh body: earlier data is dropped and the reservation is capped. For
  // example, a Content-Length of 50 MB reserves 1 MiB, and an unknown length reserves nothing.
  if (status == 200 || status == 206) {
    std::lock_guard lock(mutex_);
    expectedSize_ = response.expectedContentLength() > 0 ? static_cast<std::size_t>(response.expectedContentLength()) : 0;
    data_.clear();
    data_.reserve(std::min(expectedSize_, kDZDownloadMaxReservation));
    return;
  }
  std::shared_ptr<platform::net::URLConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = connection_;
  }
  // Any other status cancels the connection and reports an error carrying the status, such as
  // "Invalid response :404".
  if (connection) connection->cancel();
  complete(std::nullopt, Error(kVIVurOzuErrorDomain, -1, "Invalid response :" + std::to_string(status)));
}

void DZDownloadOperation::didReceiveData(std::string_view data) {
  // Data arriving after cancel() is dropped.
  if (isCancelled()) return;
  std::lock_guard lock(mutex_);
  data_.append(data);
}

void DZDownloadOperation::didFinishLoading() {
  std::string data;
  {
    std::lock_guard lock(mutex_);
    // The body is moved out under the lock so that complete() runs without holding it; an empty
    // body is reported as an error.
    data.swap(data_);
  }
  if (data.empty()) {
    complete(std::nullopt, Error(kVIVurOzuErrorDomain, -1, std::string("Downloaded image has 0 pixels")));
  } else {
    complete(std::move(data), std::nullopt);
  }
}

void DZDownloadOperation::didFail(const Error& error) { complete(std::nullopt, error); }

void DZDownloadOperation::complete(std::optional<std::string> data, std::optional<Error> error) {
  ResultBlock block;
  {
    std::lock_guard lock(mutex_);
    // ended_ makes reporting one-shot: after cancel() or an earlier completion, this returns
    // without calling the block or done().
    if (ended_) return;
    ended_ = true;
    block = std::move(resultBlock_);
    if (loop_) loop_->stop();
  }
  // The block runs without the lock held, and is skipped if cancel() came in meanwhile.
  if (block && !isCancelled()) block(data, error);
  done();
}

void DZDownloadOperation::cancel() {
  // The base operation is marked cancelled first, so a start() that has not run yet finishes at
  // once.
  Operation::cancel();
  std::shared_ptr<platform::net::URLConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = connection_;
    if (!ended_) {
      ended_ = true;
      resultBlock_ = nullptr;
      if (loop_) loop_->stop();
    }
  }
  if (connection) connection->cancel();
  // Only an executing operation is finished here; one not yet started finishes when start() sees
  // the cancel.
  if (isExecuting()) done();
}

void DZDownloadOperation::done() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    connection_.reset();
    data_.clear();
    data_.shrink_to_fit();
    resultBlock_ = nullptr;
  }
  // Removes any response for the request from the shared URL cache, so the tile bytes are not also
  // kept there.
  platform::net::URLCache::shared().removeCachedResponseForRequest(request_);
  finish();
}

}  // namespace courier::map
