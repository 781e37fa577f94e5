#pragma once

// One search exchange over a platform URL connection: the request frame goes
// out as the POST body with the signing headers "ts", "params" and "scode",
// and the reply bytes (or an error) go to the completion handler.
//
// Threads: start() on a thread whose run loop runs (the transfer reports
// there); cancel() and the accessors from any thread. The handler runs on
// the global queue, never on the caller's thread.
//
// Completion and cancel exclude each other under one lock: the handler is
// taken for invocation, or dropped by cancel, exactly once. A cancelled
// exchange never calls back; once the handler was taken, cancel() does
// nothing and the handler runs. One exchange per connection.
//
// Held by shared_ptr (initWithRequest); the platform connection holds it
// only weakly, so dropping the last reference ends the transfer. Not
// copyable.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "search/diru_search_request.h"

namespace courier::search {

class DIruSearchConnection : public std::enable_shared_from_this<DIruSearchConnection> {
 public:
  // (connection, reply bytes or nullopt, error or nullopt).
  using Handler = std::function<void(const std::shared_ptr<DIruSearchConnection>&, std::optional<std::string>,
                                     std::optional<platform::base::Error>)>;

  // Builds the URL request; nothing is sent yet. Any thread.
  static std::shared_ptr<DIruSearchConnection> initWithRequest(DIruSearchRequest request, Handler handler);

  DIruSearchConnection(const DIruSearchConnection&) = delete;
  DIruSearchConnection& operator=(const DIruSearchConnection&) = delete;
  ~DIruSearchConnection();

  // Starts the exchange on the calling thread's run loop; does nothing when
  // already started. An address that is no URL fails at once with
  // the platform's bad-URL error.
  void start();
  // Stops the exchange without invoking the handler (before start(): it
  // never starts); false when there was nothing to stop (finished, or
  // already cancelled). Any thread.
  bool cancel();

  const DIruSearchRequest& aRequest() const { return request_; }
  bool isConnecting() const;
  // The URL request built at initialisation; none when the address is no URL.
  const std::optional<platform::net::URLRequest>& URLRequest() const { return urlRequest_; }

  // Milliseconds since 1970 with the second-to-last digit made "1".
  static std::string createTimestampString();
  // MD5 text of "<bundle identifier>:<whole seconds of ts>:<params>".
  static std::string createScodeParamWithParamString(const std::string& params, const std::string& timestamp);

 private:
  class Forwarder;
  DIruSearchConnection(DIruSearchRequest request, Handler handler);
  void initURLRequest();

  void didReceiveResponse(const platform::net::URLResponse& response);
  void didReceiveData(std::string_view data);
  void didFinishLoading();
  void didFailWithError(const platform::base::Error& error);
  // Takes the handler (unless cancel took it first) and queues it on the
  // global queue with the result.
  void invokeHandler(std::optional<std::string> result, std::optional<platform::base::Error> error);

  const DIruSearchRequest request_;
  std::optional<platform::net::URLRequest> urlRequest_;

  mutable std::mutex mutex_;
  Handler handler_;
  bool isConnecting_ = false;
  bool started_ = false;
  std::shared_ptr<platform::net::URLConnection> connection_;
  std::string responseData_;
};

}  // namespace courier::search
