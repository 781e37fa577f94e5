/*
 * Runs one signed search exchange. Construction builds the platform URL request with its "ts",
 * "params" and "scode" headers. start() hands that request to a platform connection, whose reports
 * come back through a Forwarder, and the response callbacks collect the reply bytes. Every outcome
 * ends in invokeHandler: a bad URL, a non-2xx status, a transport failure or a finished load.
 * invokeHandler and cancel() share the mutex-guarded isConnecting_ flag and the handler, so at
 * most one of them gets the handler.
 */
#include "search/diru_search_connection.h"

#include "platform/base/bundle.h"
#include "platform/base/strings.h"
#include "platform/base/time_source.h"
#include "platform/net/stream_error.h"
#include "platform/threads/dispatch_queue.h"
#include "search/diru_request_header.h"
#include "search/diru_search_base64.h"
#include "search/diru_search_errors.h"
#include "search/diru_search_md5.h"

namespace courier::search {

namespace net = platform::net;
using platform::base::Error;

// Forwards the platform connection's reports to a connection that may be
// gone.
class DIruSearchConnection::Forwarder : public net::URLConnectionDelegate {
 public:
  // Holds its owner weakly, so the platform connection does not keep the search connection alive,
  // and reports arriving after its destruction are dropped.
  explicit Forwarder(std::weak_ptr<DIruSearchConnection> owner) : owner_(std::move(owner)) {}
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
    if (auto owner = owner_.lock()) owner->didReceiveResponse(response);
  }
  void connectionDidReceiveData(net::URLConnection&, std::string_view data) override {
    if (auto owner = owner_.lock()) owner->didReceiveData(data);
  }
  void connectionDidFinishLoading(net::URLConnection&) override {
    if (auto owner = owner_.lock()) owner->didFinishLoading();
  }
  void connectionDidFailWithError(net::URLConnection&, const Error& error) override {
    if (auto owner = owner_.lock()) owner->didFailWithError(error);
  }

 private:
  std::weak_ptr<DIruSearchConnection> owner_;
};

std::shared_ptr<DIruSearchConnection> DIruSearchConnection::initWithRequest(DIruSearchRequest request,
                                                                            Handler handler) {
  // Built with new because the constructor is private, which make_shared could not reach.
  return std::shared_ptr<DIruSearchConnection>(new DIruSearchConnection(std::move(request), std::move(handler)));
}

DIruSearchConnection::DIruSearchConnection(DIruSearchRequest request, Handler handler)
    : request_(std::move(request)), handler_(std::move(handler)) {
  initURLRequest();
}

DIruSearchConnection::~DIruSearchConnection() {
  // Stops a transfer that is still running when the last reference goes.
  if (connection_) connection_->cancel();
}

void DIruSearchConnection::initURLRequest() {
  auto url = platform::base::Url::parse(request_.url.value_or(""));
  // Without a URL, urlRequest_ stays empty and start() reports the bad-URL error.
  if (!url) return;
  net::URLRequest urlRequest(*url, static_cast<double>(request_.timeout));
  // Upper-casing lets "post" carry the body as well; other methods send no body.
  const std::string method = platform::base::asciiToUpper(request_.method.value_or(""));
  urlRequest.setHTTPMethod(method);
  if (method == "POST") urlRequest.setHTTPBody(request_.postData);
  const std::string ts = createTimestampString();
  // The params header is the Base64 of the post data whatever the method; empty post data gives
  // nil and so an empty header.
  const std::string params = searchbase64EncodedString(request_.postData).value_or("");
  urlRequest.setValueForHTTPHeaderField(ts, "ts");
  urlRequest.setValueForHTTPHeaderField(params, "params");
  urlRequest.setValueForHTTPHeaderField(createScodeParamWithParamString(params, ts), "scode");
  urlRequest.setValueForHTTPHeaderField(std::string("DIRU SDK iOS Search ") + kDIruSearchAPIVersion, "User-Agent");
  urlRequest_ = std::move(urlRequest);
}

std::string DIruSearchConnection::createTimestampString() {
  std::string text = platform::base::formatString("%.0f", platform::base::currentTimeSince1970() * 1000.0);
  // Replaces the second-to-last character, so "1234567" becomes "1234517"; texts shorter than 2
  // characters come back unchanged.
  if (text.size() >= 2) text[text.size() - 2] = '1';
  return text;
}

std::string DIruSearchConnection::createScodeParamWithParamString(const std::string& params,
                                                                  const std::string& timestamp) {
  // Drops the last three digits to get whole seconds, so "1234517" gives "1234"; a timestamp of 3
  // or fewer characters gives an empty middle part.
  const std::string seconds = timestamp.size() > 3 ? timestamp.substr(0, timestamp.size() - 3) : std::string();
  const std::string signed_ =
      platform::base::formatString("%@:%@:%@", platform::base::Bundle::main().identifier(), seconds, params);
  return asStringFromMD5(signed_).value_or("");
}

bool DIruSearchConnection::isConnecting() const {
  std::lock_guard lock(mutex_);
  return isConnecting_;
}

void DIruSearchConnection::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_ || connection_ || isConnecting_) return;
    started_ = true;
    isConnecting_ = true;
    responseData_.clear();
  }
  if (!urlRequest_) {
    invokeHandler(std::nullopt, net::makeStreamError(net::kNetworkErrorDomain, net::kNetworkErrorBadURL, "bad URL"));
    return;
  }
  // Created outside the lock. The check below catches a cancel() that ran in the meantime, and in
  // that case this connection is dropped without being started.
  auto connection = net::URLConnection::create(*urlRequest_, std::make_shared<Forwarder>(weak_from_this()), false);
  {
    std::lock_guard lock(mutex_);
    if (!isConnecting_) return;  // cancelled meanwhile
    connection_ = connection;
  }
  connection->start();
}

bool DIruSearchConnection::cancel() {
  std::shared_ptr<net::URLConnection> connection;
  // The handler is moved out of handler_ into this local, so its captures are destroyed after the
  // lock is released, when the function exits.
  Handler dropped;
  {
    std::lock_guard lock(mutex_);
    if (!started_) {
      // Cancelled before it started: it never will, and never calls back.
      started_ = true;
      dropped = std::move(handler_);
      return true;
    }
    if (!isConnecting_) return false;
    isConnecting_ = false;
    connection = std::move(connection_);
    dropped = std::move(handler_);
    responseData_.clear();
  }
  if (connection) connection->cancel();
  return true;
}

void DIruSearchConnection::didReceiveResponse(const net::URLResponse& response) {
  const int status = response.statusCode();
  if (status >= 200 && status <= 299) {
    std::lock_guard lock(mutex_);
    // A 2xx status starts the reply afresh, discarding any bytes collected for an earlier
    // response.
    responseData_.clear();
    return;
  }
  // Any other status is reported as cannot-connect-to-host with the code in the text, e.g.
  // "Response status code: 404", and the transfer is then stopped.
  invokeHandler(std::nullopt,
                Error(net::kNetworkErrorDomain, net::kNetworkErrorCannotConnectToHost,
                      platform::base::formatString("Response status code: %ld", static_cast<long>(status))));
  std::shared_ptr<net::URLConnection> connection;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved: isConnecting_ is already false here, so any later callbacks are ignored
    // anyway.
    connection = connection_;
  }
  if (connection) connection->cancel();
}

void DIruSearchConnection::didReceiveData(std::string_view data) {
  std::lock_guard lock(mutex_);
  // Bytes arriving after a cancel or a reported failure are dropped.
  if (isConnecting_) responseData_.append(data);
}

void DIruSearchConnection::didFinishLoading() {
  std::string data;
  {
    std::lock_guard lock(mutex_);
    data.swap(responseData_);  // the reply is handed on, not copied
  }
  invokeHandler(std::move(data), std::nullopt);
}

void DIruSearchConnection::didFailWithError(const Error& error) {
  invokeHandler(std::nullopt, transportErrorFromPlatformError(error));
}

void DIruSearchConnection::invokeHandler(std::optional<std::string> result, std::optional<Error> error) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The flag makes every later report return here, such as the finish that may follow a status
    // failure.
    if (!isConnecting_) return;  // cancelled, or already reported
    isConnecting_ = false;
    handler = std::move(handler_);
  }
  if (!handler) return;
  // The captured self keeps the connection alive until the queued handler has run.
  auto self = shared_from_this();
  platform::threads::DispatchQueue::global()->async(
      [self, handler = std::move(handler), result = std::move(result), error = std::move(error)]() mutable {
        handler(self, std::move(result), std::move(error));
      });
}

}  // namespace courier::search
