#include "platform/net/url_connection.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <set>
#include <vector>

#include "platform/net/authentication.h"
#include "platform/net/content_decoder.h"
#include "platform/net/cookie.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/http_cache_rules.h"
#include "platform/net/proxy_logins.h"
#include "platform/net/proxy_script_resolver.h"
#include "platform/net/proxy_settings.h"
#include "platform/net/read_stream.h"
#include "platform/net/stream_error.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_proxy_choice.h"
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
  // A proxy script's own fetch: direct, without cookies or the cache.
  bool plain = false;

  // Loop thread only:
  ProxyEntry proxy;
  std::shared_ptr<ProxyScriptAsk> scriptAsk;  // the resolver's answer on its way
  // The proxy's challenge and the credentials that answer it. The 407 is
  // read to its end first, so the answer goes on the same connection
  // (NTLM authenticates the connection).
  std::shared_ptr<Authentication> proxyAuthentication;
  std::optional<Credentials> proxyCredentials;
  int proxyRounds = 0;
  bool readingProxyRefusal = false;
  std::size_t proxyRefusalBytes = 0;
  long long loaderNumber = 0;
  std::optional<CachedURLResponse> stored;  // being revalidated
  bool askedForCompression = false;
  std::unique_ptr<ContentDecoder> decoder;
  std::optional<URLResponse> response;
  bool storing = false;
  std::string storedBody;

  explicit Loader(const URLRequest& r) : request(r) {}

  // Lock held.
  void stopLocked() {
    done = true;
    if (stream) stream->close();
    stream.reset();
    if (scriptAsk) scriptAsk->cancel();
    scriptAsk.reset();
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

  std::shared_ptr<URLConnectionDelegate> currentDelegate(std::shared_ptr<URLConnection>& connection) {
    std::lock_guard lock(mutex);
    if (done) return nullptr;
    connection = owner.lock();
    return connection ? delegate : nullptr;
  }

  // Loads the current request: from the cache when a fresh answer is kept,
  // else over the network through the proxy the system names for its URL.
  void begin() {
    stored.reset();
    decoder.reset();
    response.reset();
    storing = false;
    storedBody.clear();
    if (!plain && requestIsCacheable(request)) {
      stored = URLCache::shared().cachedResponseForRequest(request);
      if (stored) {
        switch (cacheUse(request, stored->response, stored->storedAt, base::now())) {
          case CacheUse::kUseStored:
            deliverStored(stored->response);
            return;
          case CacheUse::kRevalidate:
            break;
          case CacheUse::kLoad:
            stored.reset();
            break;
        }
      }
    }
    chooseProxy();
  }

  // Answers with the kept body, in a later turn of the loop (never inside
  // start(), which a caller may run before it holds the connection).
  void deliverStored(URLResponse head) {
    std::weak_ptr<Loader> weak = weak_from_this();
    threads::RunLoop::Modes inModes(modes.begin(), modes.end());
    loop->perform(
        [weak, head = std::move(head)] {
          auto self = weak.lock();
          if (!self || !self->stored) return;
          std::shared_ptr<URLConnection> connection;
          if (auto told = self->currentDelegate(connection)) {
            self->responseDelivered = true;
            told->connectionDidReceiveResponse(*connection, head);
          }
          if (auto told = self->currentDelegate(connection)) {
            if (!self->stored->data.empty()) told->connectionDidReceiveData(*connection, self->stored->data);
          }
          self->finish(std::nullopt);
        },
        inModes);
  }

  void chooseProxy() {
    proxy = ProxyEntry::direct();
    const base::Url& url = request.url();
    // A URL no proxy can carry fails as what it is when opened.
    if (plain || url.host().empty() || (url.scheme() != "http" && url.scheme() != "https")) {
      openStream();
      return;
    }
    auto entry = proxyForUrl(request.url(), systemProxySettings());
    if (!entry) {
      finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorCannotConnectToHost,
                             "Unable to obtain information on proxy servers needed for request"));
      return;
    }
    ProxyScriptSource source;
    if (entry->discoverAutoConfiguration) {
      source.discover = true;
    } else if (entry->type == kProxyTypeAutoConfigurationJavaScript) {
      source.text = entry->autoConfigurationScript;
    } else if (entry->type == kProxyTypeAutoConfigurationURL && entry->autoConfigurationUrl) {
      const base::Url& scriptUrl = *entry->autoConfigurationUrl;
      if (!scriptUrl.isFileUrl()) {
        source.url = scriptUrl;
      } else if (auto text = readAutoConfigurationFile(scriptUrl.filePath())) {
        source.text = std::move(*text);
      } else {
        openStream();  // a script that cannot be read means direct
        return;
      }
    } else {
      proxy = std::move(*entry);
      openStream();
      return;
    }
    askScript(std::move(source));
  }

  // The resolver answers on its thread; the answer is taken up on this
  // connection's loop, in its modes.
  void askScript(ProxyScriptSource source) {
    // The loader is not held on the resolver's thread: its last owner must
    // never let go of it there.
    std::weak_ptr<Loader> weak = weak_from_this();
    threads::RunLoop::Modes inModes(modes.begin(), modes.end());
    auto ask = askProxyFromScript(std::move(source), request.url(), [weak, target = loop, inModes](ProxyEntry chosen) {
      target->perform(
          [weak, chosen = std::move(chosen)]() mutable {
            auto me = weak.lock();
            if (!me) return;
            {
              std::lock_guard lock(me->mutex);
              if (me->done || !me->scriptAsk) return;
              me->scriptAsk.reset();
            }
            me->proxy = std::move(chosen);
            me->openStream();
          },
          inModes);
    });
    std::lock_guard lock(mutex);
    if (done) {
      ask->cancel();
      return;
    }
    scriptAsk = std::move(ask);
  }

  void applyProxy(ReadStream& created) {
    if (proxy.isDirect() || proxy.host.empty() || proxy.port <= 0) return;
    if (proxy.type == kProxyTypeSOCKS) {
      created.setSocksProxy(SocksProxySettings{proxy.host, proxy.port, proxy.socksVersion, proxy.user, proxy.password});
      return;
    }
    HttpProxySettings settings;
    if (request.url().scheme() == "https") {
      settings.httpsProxyHost = proxy.host;
      settings.httpsProxyPort = proxy.port;
    } else {
      settings.httpProxyHost = proxy.host;
      settings.httpProxyPort = proxy.port;
    }
    created.setHttpProxy(settings);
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
    if (!plain && !request.valueForHTTPHeaderField("Cookie")) {
      const std::string cookies = cookieHeaderValue(CookieStorage::shared().cookiesForUrl(request.url()));
      if (!cookies.empty()) message->setHeaderFieldValue("Cookie", cookies);
    }
    // A caller that names its own encodings reads the bytes as they come.
    askedForCompression = !request.valueForHTTPHeaderField("Accept-Encoding");
    if (askedForCompression) message->setHeaderFieldValue("Accept-Encoding", "gzip, deflate");
    if (stored) {
      for (const auto& field : validatorFields(stored->response)) {
        if (!request.valueForHTTPHeaderField(field.name)) message->setHeaderFieldValue(field.name, field.value);
      }
    }
    // Before the proxy's login: a Digest answer with "auth-int" covers it.
    if (!request.httpBody().empty()) message->setBody(request.httpBody());
    const bool viaHttpProxy = !plain && !proxy.isDirect() && !proxy.host.empty() && proxy.type != kProxyTypeSOCKS;
    if (viaHttpProxy) {
      if (proxyAuthentication && proxyCredentials) {
        proxyAuthentication->applyCredentials(*message, *proxyCredentials);
      } else {
        applyRememberedProxyLogin(proxy.host, proxy.port, *message);
      }
    }
    auto created = ReadStream::create(message);
    created->setTLSSettings(request.tlsSettings());
    applyProxy(*created);
    if (viaHttpProxy) {
      // The answer to a 407 takes the connection this loader's stream left
      // parked, and only this loader's.
      static std::atomic<long long> loaders{0};
      if (loaderNumber == 0) loaderNumber = ++loaders;
      created->setAttemptPersistentConnection(true);
      created->setProperty("URLConnectionLoader", base::Value(loaderNumber));
    }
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
    begin();
  }

  // Sends the answer to the proxy's challenge on the connection the 407
  // came on when it was kept open: the old stream holds it parked until
  // the new one, opened on this thread, has taken it.
  void reopenForProxy() {
    std::shared_ptr<ReadStream> previous;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      previous = std::move(stream);
    }
    openStream();
    if (previous) previous->close();
  }

  // A challenge this loader will answer: true, and the 407's page is read
  // to its end before the answer goes. false (refused credentials, none to
  // give, a challenge that cannot be read): the 407 reaches the caller.
  bool answerProxyChallenge(const HttpMessage& head) {
    constexpr int kMaxProxyRounds = 3;  // NTLM's three legs
    if (plain || proxy.isDirect() || proxy.type == kProxyTypeSOCKS || ++proxyRounds > kMaxProxyRounds) return false;
    if (proxyAuthentication) {
      proxyAuthentication->updateFromResponse(head);
    } else {
      proxyAuthentication = Authentication::createFromResponse(head);
      if (!proxyAuthentication) return false;
      proxyAuthentication->setServiceHost(proxy.host);
    }
    if (!proxyAuthentication->isValid()) {
      forgetProxyLogin(proxy.host, proxy.port);
      return false;
    }
    if (!proxyCredentials) proxyCredentials = credentialsForProxyChallenge(proxy, *proxyAuthentication);
    if (!proxyCredentials) return false;
    readingProxyRefusal = true;
    proxyRefusalBytes = 0;
    return true;
  }

  // The 407's page, read and dropped; at its end the answer goes.
  void readProxyRefusal(ReadStream& s, StreamEvent event) {
    constexpr std::size_t kMaxRefusalBytes = 256 * 1024;
    if (event == kStreamEventHasBytesAvailable) {
      std::uint8_t buffer[4096];
      const auto n = s.read(buffer, sizeof buffer);
      if (n > 0) proxyRefusalBytes += static_cast<std::size_t>(n);
      if (proxyRefusalBytes <= kMaxRefusalBytes) return;
      // Not worth reading on: answer on a new connection.
    } else if (event != kStreamEventEndEncountered) {
      return;
    }
    readingProxyRefusal = false;
    reopenForProxy();
  }

  // A response head arrived: follow a redirect, answer the proxy's
  // challenge or take a "not modified" (true), or tell the delegate.
  bool takeHead(ReadStream& s) {
    auto head = s.responseHeader();
    if (!head) return false;
    int status = head->responseStatusCode();
    // A 407 is the proxy's answer, not the site's: its cookies are not the site's.
    if (!plain && status != 407) {
      CookieStorage::shared().setCookies(Cookie::cookiesFromResponse(*head, request.url()), request.url());
    }
    if (status == 407 && answerProxyChallenge(*head)) return true;
    if (status != 407 && proxyAuthentication && proxyCredentials) {
      // Taken: later requests to this proxy send the login at once.
      rememberProxyLogin(proxy.host, proxy.port, proxyAuthentication, *proxyCredentials);
    }
    if (status == 304 && stored) {
      auto refreshed = HttpMessage::createResponse(stored->response.statusCode(), "", kHTTPVersion1_1);
      for (const auto& field : fieldsAfterNotModified(stored->response.allHeaderFields(), head->allHeaderFields())) {
        refreshed->setHeaderFieldValue(field.name, field.value);
      }
      URLResponse fresh(request.url(), *refreshed);
      URLCache::shared().storeCachedResponse(fresh, stored->data, request);
      {
        std::lock_guard lock(mutex);
        if (stream) stream->close();
        stream.reset();
      }
      deliverStored(std::move(fresh));
      return true;
    }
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
      proxyAuthentication.reset();
      proxyCredentials.reset();
      proxyRounds = 0;
      begin();
      return true;
    }
    responseDelivered = true;
    response = URLResponse(request.url(), *head);
    if (askedForCompression) {
      if (auto encoding = head->headerFieldValue("Content-Encoding")) {
        decoder = ContentDecoder::forEncoding(*encoding, request.maximumInflatedBodyBytes());
      }
    }
    storing = !plain && requestIsCacheable(request) && responseIsStorable(*response);
    if (stored && !storing) URLCache::shared().removeCachedResponseForRequest(request);
    std::shared_ptr<URLConnection> connection;
    if (auto told = currentDelegate(connection)) told->connectionDidReceiveResponse(*connection, *response);
    return false;
  }

  void failUndecodable(ContentDecoder::Status status) {
    if (status == ContentDecoder::Status::kTooLarge) {
      finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorDataLengthExceedsMaximum,
                             "The compressed response inflates to more than " +
                                 std::to_string(decoder->maximumInflatedBytes()) + " bytes."));
      return;
    }
    finish(makeStreamError(kNetworkErrorDomain, kNetworkErrorCannotDecodeContentData,
                           "The compressed response could not be inflated."));
  }

  // Hands body bytes to the cache and the delegate; false once the
  // connection is done (the delegate may cancel it).
  bool deliver(std::string_view bytes) {
    if (storing) {
      storedBody.append(bytes);
      // Too large to be kept: not worth holding in memory either.
      if (storedBody.size() > URLCache::shared().diskCapacity() / 20) {
        storing = false;
        storedBody = std::string();
      }
    }
    std::shared_ptr<URLConnection> connection;
    auto told = currentDelegate(connection);
    if (!told) return false;
    told->connectionDidReceiveData(*connection, bytes);
    std::lock_guard lock(mutex);
    return !done;
  }

  void handle(ReadStream& s, StreamEvent event) {
    {
      std::lock_guard lock(mutex);
      if (done || stream.get() != &s) return;
      // Moved on under the same lock that cancel(), from another thread, drops it under.
      if (idleTimer) idleTimer->setFireTime(threads::Clock::now() + request.timeoutInterval());
    }
    if (event == kStreamEventErrorOccurred) {
      auto error = s.error();
      finish(error ? offlineOr(*error) : makeStreamError(kNetworkErrorDomain, kNetworkErrorCannotConnectToHost, "failed"));
      return;
    }
    if (readingProxyRefusal) {
      readProxyRefusal(s, event);
      return;
    }
    if (!responseDelivered && takeHead(s)) {
      if (readingProxyRefusal) readProxyRefusal(s, event);
      return;
    }
    if (event == kStreamEventHasBytesAvailable) {
      std::string buffer(kReadBytes, '\0');
      auto n = s.read(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size());
      if (n <= 0) return;
      buffer.resize(static_cast<std::size_t>(n));
      if (!decoder) {
        deliver(buffer);
        return;
      }
      // Piece by piece, so that a delegate that has seen enough stops the
      // inflating too.
      const auto status = decoder->decode(buffer, [this](std::string_view piece) { return deliver(piece); });
      if (status == ContentDecoder::Status::kCorrupt || status == ContentDecoder::Status::kTooLarge) {
        failUndecodable(status);
      }
    } else if (event == kStreamEventEndEncountered) {
      if (decoder && !decoder->finished()) {
        failUndecodable(ContentDecoder::Status::kCorrupt);
        return;
      }
      if (storing && response) URLCache::shared().storeCachedResponse(*response, storedBody, request);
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

std::shared_ptr<URLConnection> URLConnection::createPlain(const URLRequest& request,
                                                          std::shared_ptr<URLConnectionDelegate> delegate) {
  std::shared_ptr<URLConnection> connection(new URLConnection(request, std::move(delegate)));
  connection->loader_->owner = connection;
  connection->loader_->plain = true;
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

// Gathers a body in memory, up to the request's cap on bodies whether they
// came compressed or not: a server that never stops sending costs no more.
struct Collector : URLConnectionDelegate {
  explicit Collector(std::size_t maximumBytes) : maximumBytes(maximumBytes) {}
  std::size_t maximumBytes;
  std::optional<URLResponse> response;
  std::string data;
  std::optional<base::Error> error;
  bool done = false;
  void connectionDidReceiveResponse(URLConnection&, const URLResponse& r) override { response = r; }
  void connectionDidReceiveData(URLConnection& connection, std::string_view bytes) override {
    if (bytes.size() > maximumBytes - data.size()) {
      connection.cancel();
      data = std::string();
      error = makeStreamError(kNetworkErrorDomain, kNetworkErrorDataLengthExceedsMaximum,
                              "The response is larger than " + std::to_string(maximumBytes) + " bytes.");
      done = true;
      return;
    }
    data.append(bytes);
  }
  void connectionDidFinishLoading(URLConnection&) override { done = true; }
  void connectionDidFailWithError(URLConnection&, const base::Error& e) override {
    error = e;
    done = true;
  }
};

}  // namespace

std::optional<std::string> URLConnection::sendSynchronousRequest(const URLRequest& request, URLResponse* response,
                                                                 base::Error* error) {
  auto collector = std::make_shared<Collector>(request.maximumInflatedBodyBytes());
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
