#pragma once

// Loads a URLRequest over the read stream, following redirects (at most 10;
// 303, and 301/302 after anything but GET/HEAD, continue as GET without the
// body). Asynchronously, a delegate hears of the response, the data, the
// finish or the failure on the run loop the connection was started from;
// synchronously, the caller's thread waits for the whole body.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/net/url_request.h"

namespace platform::threads {
class RunLoop;
}

namespace platform::net {

class URLConnection;

// Callbacks run on the thread of the run loop the connection is scheduled
// on. After a finish, a failure or cancel() no further callback comes.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  virtual void connectionDidReceiveResponse(URLConnection&, const URLResponse&) {}
  virtual void connectionDidReceiveData(URLConnection&, std::string_view) {}
  virtual void connectionDidFinishLoading(URLConnection&) {}
  virtual void connectionDidFailWithError(URLConnection&, const base::Error&) {}
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  // The connection keeps the delegate until it finishes, fails or is
  // cancelled; the caller keeps the connection (dropping it cancels). With `startImmediately` it starts at once on the calling
  // thread's run loop in the default mode. Any thread (the loop is the caller's).
  static std::shared_ptr<URLConnection> create(const URLRequest& request,
                                               std::shared_ptr<URLConnectionDelegate> delegate,
                                               bool startImmediately = true);
  // Made to fetch a proxy script: direct whatever the system's proxy, without
  // cookies or the cache; started with start(). Any thread.
  static std::shared_ptr<URLConnection> createPlain(const URLRequest& request,
                                                    std::shared_ptr<URLConnectionDelegate> delegate);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // Before start(): run on `loop` in `mode` instead of the caller's loop in
  // the default mode (repeatable for more modes). Any thread.
  void scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode);
  // Starts loading; a second call does nothing. Thread of the loop it runs on
  // (or any thread once scheduleInRunLoop named the loop).
  void start();
  // Stops loading; the delegate hears nothing more once this returns on the
  // loop's thread (from another thread a callback already under way may
  // finish). Any thread.
  void cancel();

  const URLRequest& originalRequest() const { return original_; }
  // The request now being loaded (after redirects).
  URLRequest currentRequest() const;

  // Loads `request` on the calling thread (its run loop runs in a private
  // mode meanwhile) and returns the body, or nullopt with `error` set; a
  // body past the request's maximumInflatedBodyBytes(), compressed or not,
  // fails with kNetworkErrorDataLengthExceedsMaximum. `response` gets the
  // final response head when there is one. Any thread.
  static std::optional<std::string> sendSynchronousRequest(const URLRequest& request, URLResponse* response,
                                                           base::Error* error);

  struct Loader;

 private:
  URLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate);
  URLRequest original_;
  std::shared_ptr<Loader> loader_;
};

}  // namespace platform::net
