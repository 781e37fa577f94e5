#include "platform/net/url_connection.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <set>
#include <vector>

#include "platform/net/read_stream.h"
#include "platform/net/stream_error.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"

namespace platform::net {

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr const char* kSynchronousMode = "URLConnectionSynchronousMode";

// A connection that failed because no network is reachable at all reads as
// "offline", the cause kept underneath.
base::Error offlineOr(const base::Error& error) {
  if (error.domain() != kPOSIXErrorDomain || (error.code() != ENETUNREACH && error.code() != ENETDOWN)) return error;
  return makeStreamError(kNetworkErrorDomain, kNetworkErrorNotConnectedToInternet,
                         "The Internet connection appears to be offline.", &error);
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Everything the connection does happens here, on the loop's thread; the
// mutex guards what cancel() may touch from elsewhere.
struct URLConnection::Loader : std::enable_shared_from_this<Loader> {
  std::mutex mutex;
  std::weak_ptr<URLConnection> owner;
  std::shared_ptr<URLConnectionDelegate> delegate;
  URLRequest request;
  std::shared_ptr<threads::RunLoop> loop;
  std::set<std::string, std::less<>> modes;
  std::shared_ptr<ReadStream> stream;
  std::shared_ptr<threads::Timer> idleTimer;
  bool started = false;
  bool done = false;  // finished, failed or cancelled
  bool responseDelivered = false;
  int redirects = 0;

  explicit Loader(const URLRequest& r) : request(r) {}

  // Lock held.
  void stopLocked() {
    done = true;
    if (stream) stream->close();
    stream.reset();
    if (idleTimer) idleTimer->invalidate();
    idleTimer.reset();
  }

  void finish(std::optional<base::Error> failure) {
    std::shared_ptr<URLConnectionDelegate> told;
    std::shared_ptr<URLConnection> connection;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      stopLocked();
      told = std::move(delegate);
      connection = owner.lock();
    }
    if (!told || !connection) return;
    if (failure) {
      told->connectionDidFailWithError(*connection, *failure);
    } else {
      told->connectionDidFinishLoading(*connection);
    }
  }

  void touchTimer() {
    if (idleTimer) idleTimer->setFireTime(threads::Clock::now() + request.timeoutInterval());
  }

  bool openStream() {
    auto message = HttpMessage::createRequest(request.httpMethod(), request.url(), kHTTPVersion1_1);
    if (!message) {
      const base::Url& url = request.url();
      const bool web = url.scheme() == "http" || url.scheme() == "https";
      finish(!url.isAbsolute() || (web && url.host().empty())
                 ? makeStreamError(kNetworkErrorDomain, kNetworkErrorBadURL, "bad URL")
                 : makeStreamError(kNetworkErrorDomain, kNetworkErrorUnsupportedURL, "unsupported URL"));
      return false;
    }
    for (const auto& field : request.allHTTPHeaderFields()) {
      if (!message->setHeaderFieldValue(field.name, field.value)) {
        finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorUnsupportedURL,
                               "The request has an invalid header field: " + field.name));
        return false;
      }
    }
    if (!request.httpBody().empty()) message->setBody(request.httpBody());
    auto created = ReadStream::create(message);
    created->setTLSSettings(request.tlsSettings());
    std::weak_ptr<Loader> weak = weak_from_this();
    created->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                       [weak](ReadStream& s, StreamEvent event) {
                         if (auto self = weak.lock()) self->handle(s, event);
                       });
    {
      std::lock_guard lock(mutex);
      if (done) return false;
      stream = created;
      for (const auto& mode : modes) stream->scheduleInRunLoop(*loop, mode);
    }
    created->open();
    return true;
  }

  void start() {
    {
      std::lock_guard lock(mutex);
      if (started || done) return;
      started = true;
      if (!loop) {
        loop = threads::RunLoop::current().shared_from_this();
        modes.emplace(threads::kDefaultRunLoopMode);
      }
      if (request.timeoutInterval() > 0) {
        std::weak_ptr<Loader> weak = weak_from_this();
        idleTimer = threads::Timer::create(request.timeoutInterval(), false, [weak](threads::Timer&) {
          if (auto self = weak.lock()) {
            self->finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorTimedOut, "The request timed out."));
          }
        });
        for (const auto& mode : modes) loop->addTimer(idleTimer, mode);
      }
    }
    openStream();
  }

  // A response head arrived: follow a redirect (true) or tell the delegate.
  bool takeHead(ReadStream& s) {
    auto head = s.responseHeader();
    if (!head) return false;
    int status = head->responseStatusCode();
    auto location = head->headerFieldValue("Location");
    if (isRedirect(status) && location) {
      auto target = base::Url::resolve(*location, request.url());
      if (!target || (target->scheme() != "http" && target->scheme() != "https")) {
        finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorBadServerResponse, "The redirect target is not usable."));
        return true;
      }
      if (++redirects > kMaxRedirects) {
        finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorBadServerResponse, "Too many redirects."));
        return true;
      }
      bool toGet = status == 303 || ((status == 301 || status == 302) && request.httpMethod() != "GET" &&
                                     request.httpMethod() != "HEAD");
      {
        std::lock_guard lock(mutex);
        if (done) return true;
        if (stream) stream->close();
        stream.reset();
        request.setURL(*target);
        if (toGet) {
          request.setHTTPMethod("GET");
          request.setHTTPBody({});
        }
      }
      openStream();
      return true;
    }
    responseDelivered = true;
    std::shared_ptr<URLConnectionDelegate> told;
    std::shared_ptr<URLConnection> connection;
    {
      std::lock_guard lock(mutex);
      if (done) return true;
      told = delegate;
      connection = owner.lock();
    }
    if (told && connection) told->connectionDidReceiveResponse(*connection, URLResponse(request.url(), *head));
    return false;
  }

  void handle(ReadStream& s, StreamEvent event) {
    {
      std::lock_guard lock(mutex);
      if (done || stream.get() != &s) return;
    }
    touchTimer();
    if (event == kStreamEventErrorOccurred) {
      auto error = s.error();
      finish(error ? offlineOr(*error) : makeStreamError(kNetworkErrorDomain, kNetworkErrorCannotConnectToHost, "failed"));
      return;
    }
    if (!responseDelivered && takeHead(s)) return;
    if (event == kStreamEventHasBytesAvailable) {
      std::string buffer(kReadBytes, '\0');
      auto n = s.read(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
      if (n <= 0) return;
      buffer.resize(static_cast<std::size_t>(n));
      std::shared_ptr<URLConnectionDelegate> told;
      std::shared_ptr<URLConnection> connection;
      {
        std::lock_guard lock(mutex);
        if (done) return;
        told = delegate;
        connection = owner.lock();
      }
      if (told && connection) told->connectionDidReceiveData(*connection, buffer);
    } else if (event == kStreamEventEndEncountered) {
      finish(std::nullopt);
    }
  }
};

URLConnection::URLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate)
    : original_(request), loader_(std::make_shared<Loader>(request)) {
  loader_->delegate = std::move(delegate);
}

URLConnection::~URLConnection() {
  std::lock_guard lock(loader_->mutex);
  loader_->stopLocked();
  loader_->delegate.reset();
}

std::shared_ptr<URLConnection> URLConnection::create(const URLRequest& request,
                                                     std::shared_ptr<URLConnectionDelegate> delegate,
                                                     bool startImmediately) {
  std::shared_ptr<URLConnection> connection(new URLConnection(request, std::move(delegate)));
  connection->loader_->owner = connection;
  if (startImmediately) connection->start();
  return connection;
}

void URLConnection::scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode) {
  std::lock_guard lock(loader_->mutex);
  if (loader_->started) return;
  if (loader_->loop && loader_->loop.get() != &loop) return;
  loader_->loop = loop.shared_from_this();
  loader_->modes.emplace(mode);
}

void URLConnection::start() {
  auto loader = loader_;
  std::shared_ptr<threads::RunLoop> loop;
  {
    std::lock_guard lock(loader->mutex);
    loop = loader->loop;
  }
  if (loop && !loop->isCurrent()) {
    loop->perform([loader] { loader->start(); });
    return;
  }
  loader->start();
}

void URLConnection::cancel() {
  std::shared_ptr<URLConnectionDelegate> released;
  std::lock_guard lock(loader_->mutex);
  if (loader_->done) return;
  loader_->stopLocked();
  released = std::move(loader_->delegate);
}

URLRequest URLConnection::currentRequest() const {
  std::lock_guard lock(loader_->mutex);
  return loader_->request;
}

namespace {

struct Collector : URLConnectionDelegate {
  std::optional<URLResponse> response;
  std::string data;
  std::optional<base::Error> error;
  bool done = false;
  void connectionDidReceiveResponse(URLConnection&, const URLResponse& r) override { response = r; }
  void connectionDidReceiveData(URLConnection&, std::string_view bytes) override { data.append(bytes); }
  void connectionDidFinishLoading(URLConnection&) override { done = true; }
  void connectionDidFailWithError(URLConnection&, const base::Error& e) override {
    error = e;
    done = true;
  }
};

}  // namespace

std::optional<std::string> URLConnection::sendSynchronousRequest(const URLRequest& request, URLResponse* response,
                                                                 base::Error* error) {
  auto collector = std::make_shared<Collector>();
  auto connection = create(request, collector, false);
  auto& loop = threads::RunLoop::current();
  connection->scheduleInRunLoop(loop, kSynchronousMode);
  connection->start();
  while (!collector->done) {
    if (loop.runMode(kSynchronousMode, threads::kDistantFuture) == threads::RunResult::kFinished) break;
  }
  if (response && collector->response) *response = *collector->response;
  if (!collector->done) {
    collector->error = makeStreamError(kNetworkErrorDomain, kNetworkErrorCancelled, "The request was not completed.");
  }
  if (collector->error) {
    if (error) *error = *collector->error;
    return std::nullopt;
  }
  return std::move(collector->data);
}

}  // namespace platform::net
