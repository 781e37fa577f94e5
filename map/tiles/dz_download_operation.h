#pragma once

// DZDownloadOperation: one asynchronous download as a concurrent operation.
// start() (on the queue's worker) opens a branded connection scheduled on
// that thread's run loop and runs the loop until the connection ends. The
// result block gets (data, no error) for a 200/206 reply with a body, else
// (nothing, error in "VIVurOzuErrorDomain", code -1, or the connection's
// error); it runs on the operation's thread and never after cancel().
// cancel(): any thread. Not copyable; held by shared_ptr.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/net/url_request.h"
#include "platform/threads/operation.h"

namespace platform::net {
class URLConnection;
}
namespace platform::threads {
class RunLoop;
}

namespace courier::map {

inline constexpr const char* kVIVurOzuErrorDomain = "VIVurOzuErrorDomain";
// A server's Content-Length reserves at most this much up front; the buffer
// grows as data really arrives.
inline constexpr std::size_t kDZDownloadMaxReservation = 1 << 20;

class DZDownloadOperation : public platform::threads::Operation {
 public:
  using ResultBlock =
      std::function<void(const std::optional<std::string>& data, const std::optional<platform::base::Error>& error)>;

  DZDownloadOperation(platform::net::URLRequest request, ResultBlock resultBlock);
  ~DZDownloadOperation() override;

  bool isConcurrent() const override { return true; }
  void start() override;
  void cancel() override;

  const platform::net::URLRequest& request() const { return request_; }
  std::size_t expectedSize() const;
  // Bytes reserved for the body so far (tests of the reservation cap).
  std::size_t reservedCapacity() const;

  struct ConnectionDelegate;

 private:
  void didReceiveResponse(const platform::net::URLResponse& response);
  void didReceiveData(std::string_view data);
  void didFinishLoading();
  void didFail(const platform::base::Error& error);
  // Reports once (unless cancelled), stops the loop and finishes.
  void complete(std::optional<std::string> data, std::optional<platform::base::Error> error);
  void done();

  const platform::net::URLRequest request_;
  mutable std::mutex mutex_;
  ResultBlock resultBlock_;
  std::shared_ptr<platform::net::URLConnection> connection_;
  std::string data_;
  std::size_t expectedSize_ = 0;
  platform::threads::RunLoop* loop_ = nullptr;  // the loop start() runs, while it runs
  bool ended_ = false;
};

}  // namespace courier::map
