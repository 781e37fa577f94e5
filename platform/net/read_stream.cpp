#include "platform/net/read_stream.h"

#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/net/connection_pool.h"
#include "platform/net/host_resolver.h"
#include "platform/net/response_parser.h"
#include "platform/net/socks_negotiation.h"
#include "platform/net/stream_error.h"
#include "platform/net/stream_scheduling.h"
#include "platform/net/tls_transport.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"

namespace platform::net {

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Decoded body bytes held for a reader that does not keep up; beyond this the
// socket is left unread so TCP pushes back on the server.
constexpr std::size_t kMaxBufferedBodyBytes = 256 * 1024;
constexpr std::size_t kBodyChunkBytes = 64 * 1024;

std::atomic<std::uint64_t> nextStreamNumber{1};

enum class Phase {
  kNotOpen,
  kStarting,
  kResolving,
  kConnecting,
  kSocks,
  kTunnelRequest,
  kTunnelResponse,
  kTLSHandshake,
  kSending,
  kReadingHead,
  kReadingBody,
  kDone,
  kFailed,
  kClosed,
};

bool isDigits(std::string_view text) {
  return !text.empty() && text.size() <= 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool needsBrackets(const std::string& host) { return host.find(':') != std::string::npos && host.front() != '['; }

std::string bracketed(const std::string& host) { return needsBrackets(host) ? "[" + host + "]" : host; }

void appendBracketed(std::string& text, const std::string& host) {
  if (needsBrackets(host)) text += '[';
  text += host;
  if (needsBrackets(host)) text += ']';
}

std::string describeTLS(const TLSSettings& tls) {
  std::string text;
  text += tls.allowsExpiredCertificates ? 'E' : 'e';
  text += tls.allowsAnyRoot ? 'R' : 'r';
  text += tls.validatesCertificateChain ? 'V' : 'v';
  text += tls.checksPeerName ? 'P' : 'p';
  text += std::to_string(static_cast<int>(tls.minimumLevel));
  text += "/" + tls.peerName + "/";
  std::hash<std::string> hash;
  for (const auto& pem : tls.additionalRootCertificatesPEM) text += std::to_string(hash(pem)) + ",";
  if (tls.hasClientIdentity) {
    text += "id";
    text += std::to_string(hash(tls.clientIdentity.certificatePEM));
    text += '/';
    text += std::to_string(hash(tls.clientIdentity.privateKeyPEM));
    for (const auto& pem : tls.clientIdentity.chainCertificatesPEM) {
      text += '+';
      text += std::to_string(hash(pem));
    }
    // A PKCS#12 identity is all in its file; and a connection opened with
    // one pass phrase is not handed to a request that gave another.
    text += '/';
    text += std::to_string(hash(tls.clientIdentity.pkcs12Data));
    if (tls.clientIdentity.privateKeyPassphrase) {
      text += '/';
      text += std::to_string(hash(*tls.clientIdentity.privateKeyPassphrase));
    }
  }
  return text;
}

// The settings of a stream that was given none.
template <class Settings>
const Settings& defaultSettings() {
  static const Settings settings;
  return settings;
}

// What only streams through a proxy or over TLS need, apart from the common
// state: made on first use, so that a plain stream's state stays small
// enough for the allocator's per-thread cache.
struct RouteExtras {
  TLSSettings tls;
  HttpProxySettings httpProxy;
  SocksProxySettings socksProxy;
  std::unique_ptr<SocksNegotiation> socks;
  std::string tlsProtocol;
};

// Finding and connecting a new socket: not needed on a kept-alive one.
struct ConnectAttempt {
  std::optional<ResolveResult> resolved;
  std::vector<SocketAddress> addresses;
  std::size_t nextAddress = 0;
  base::Error lastConnectError;
};

// Everything that belongs to one exchange on the stream. A stream taken on
// for the next request on its kept socket starts from a fresh one as a
// whole, so a field added here can never carry one request's state into the
// next.
struct StreamExchange {
  std::shared_ptr<const HttpMessage> request;
  std::shared_ptr<InputStream> body;
  bool bodyInMemory = false;  // `body` reads the message's own body
  std::unique_ptr<RouteExtras> extras;  // null: no TLS settings or proxies set yet

  // Route.
  bool https = false;
  std::string originHost;
  int originPort = 0;
  bool viaForwardProxy = false;
  bool viaTunnel = false;
  bool viaSocks = false;
  std::string poolKey;

  // Connection.
  Phase phase = Phase::kNotOpen;
  std::unique_ptr<ConnectAttempt> connecting;  // from resolving on, for a new socket
  std::unique_ptr<Transport> transport;
  bool reused = false;

  // Request.
  std::string out;
  std::size_t outOffset = 0;
  std::size_t outBodyStart = std::string::npos;  // body payload from here (identity coding)
  std::int64_t outChunkPayload = 0;              // payload bytes inside `out` (chunked coding)
  bool bodyOpened = false;
  bool bodyFinished = false;
  bool chunkedUpload = false;
  std::optional<std::uint64_t> declaredLength;
  std::uint64_t bodyPulled = 0;
  std::int64_t bytesWritten = 0;
  bool requestComplete = false;
  bool sawEndWhileSending = false;

  // Response.
  ResponseHeadParser headParser;
  // The last head stays with whoever was handed it; the parked socket
  // brings it back for reuse once nobody holds it.
  std::shared_ptr<HttpMessage> parsing;  // null until the head's first bytes
  std::shared_ptr<HttpMessage> lastHead;  // a kept connection's previous head
  bool receivedResponseBytes = false;
  std::shared_ptr<const HttpMessage> response;
  std::optional<BodyDecoder> decoder;
  bool headAllowsReuse = false;
  bool tunnelRefused = false;
  std::string decoded;
  std::size_t decodedOffset = 0;

  // Events.
  // The socket is watched for reading and nothing else can move the
  // response on (see awaitReadable).
  bool waitingForReadable = false;
  bool openCompletedPending = false;
  bool bytesArmed = false;
  bool endDelivered = false;
  bool errorDelivered = false;
  std::unique_ptr<base::Error> error;  // held apart: most streams never fail

  // A fresh exchange that takes over the memory of this one's buffers (a
  // kept connection's next request needs the same room again), emptied.
  StreamExchange nextOnSameBuffers() {
    StreamExchange next;
    next.poolKey = emptied(std::move(poolKey));
    next.out = emptied(std::move(out));
    next.decoded = emptied(std::move(decoded));
    next.headParser = std::move(headParser);
    next.headParser.reset();
    return next;
  }

 private:
  static std::string emptied(std::string buffer) {
    buffer.clear();
    return buffer;
  }
};

}  // namespace

struct ReadStream::State : StreamExchange, std::enable_shared_from_this<State> {
  mutable std::recursive_mutex mutex;
  const std::uint64_t number = nextStreamNumber++;
  std::weak_ptr<ReadStream> owner;

  // Configuration kept from one exchange to the next (the connection
  // identity); the exchange's own is in StreamExchange.
  bool persistent = false;
  std::map<std::string, base::Value, std::less<>> properties;

  // Client and scheduling.
  unsigned clientEvents = 0;
  // Shared so that each event takes a reference rather than a copy of the
  // closure (an allocation per event); the reference also keeps it alive
  // while it runs, should it replace itself.
  std::shared_ptr<const ClientCallback> client;
  StreamScheduling scheduling;

  // Applies `change` under the lock while the stream is not open yet;
  // returns whether it could.
  template <class Change>
  bool configure(Change change) {
    std::lock_guard lock(mutex);
    if (!configurable()) return false;
    change();
    return true;
  }

  // Back to the state create() gives, for the next request on the socket
  // this stream parked: what the last exchange left must not reach the next
  // one. Kept: the number its socket is parked under, its properties and
  // persistent flag, its scheduling, and the capacity of its buffers.
  void forgetExchange(std::shared_ptr<const HttpMessage> next, std::shared_ptr<InputStream> nextBody) {
    StreamExchange& exchange = *this;
    exchange = exchange.nextOnSameBuffers();
    request = std::move(next);
    body = std::move(nextBody);
  }

  // ---- helpers (lock held) ------------------------------------------------

  std::size_t buffered() const { return decoded.size() - decodedOffset; }

  RouteExtras& ensureExtras() {
    if (!extras) extras = std::make_unique<RouteExtras>();
    return *extras;
  }
  const TLSSettings& tls() const { return extras ? extras->tls : defaultSettings<TLSSettings>(); }
  const HttpProxySettings& httpProxy() const {
    return extras ? extras->httpProxy : defaultSettings<HttpProxySettings>();
  }
  const SocksProxySettings& socksProxy() const {
    return extras ? extras->socksProxy : defaultSettings<SocksProxySettings>();
  }

  // The hop the SOCKS proxy (when there is one) connects to: the HTTP proxy
  // in use, else the origin.
  const std::string& proxiedHost() const {
    if (viaForwardProxy) return httpProxy().httpProxyHost;
    if (viaTunnel) return httpProxy().httpsProxyHost;
    return originHost;
  }
  int proxiedPort() const {
    if (viaForwardProxy) return httpProxy().httpProxyPort;
    if (viaTunnel) return httpProxy().httpsProxyPort;
    return originPort;
  }
  // Where the socket connects first.
  const std::string& connectHost() const { return viaSocks ? socksProxy().host : proxiedHost(); }
  int connectPort() const { return viaSocks ? socksProxy().port : proxiedPort(); }
  bool configurable() const { return phase == Phase::kNotOpen; }

  void signal() { scheduling.signal(); }

  void dropTransport() {
    scheduling.setFd(-1, 0);
    transport.reset();
  }

  void closeBody() {
    if (body && bodyOpened) body->close();
    bodyOpened = false;
  }

  void fail(base::Error failure) {
    if (phase == Phase::kFailed || phase == Phase::kClosed) return;
    phase = Phase::kFailed;
    error = std::make_unique<base::Error>(std::move(failure));
    dropTransport();
    closeBody();
    signal();
  }

  void failHttp(std::int64_t code, const std::string& description) {
    fail(makeStreamError(kHttpStreamErrorDomain, code, description));
  }

  // A head the parser refused: the limit it broke, else `malformed`.
  void failHead(const char* malformed) {
    const std::string& limit = headParser.limitDescription();
    failHttp(headParser.errorCode(), limit.empty() ? std::string(malformed) : limit);
  }

  void watch(unsigned events) {
    waitingForReadable = false;
    if (transport) scheduling.setFd(transport->fd(), events);
  }

  // Waits for the response's next bytes: until the socket is reported
  // readable, other wake-ups (the open, a client being set) do not try a
  // receive that would only answer EAGAIN. Level-triggered epoll reports
  // bytes that are already there at the next wait.
  void awaitReadable() {
    watch(threads::FdSource::kReadable);
    scheduling.takeFdReady();
    waitingForReadable = true;
  }

  void planRoute() {
    const base::Url& url = request->requestURL();
    https = url.scheme() == "https";
    originHost = url.host();
    originPort = url.port() ? *url.port() : (https ? 443 : 80);
    const HttpProxySettings& httpProxy = this->httpProxy();
    const SocksProxySettings& socksProxy = this->socksProxy();
    if (!https && !httpProxy.httpProxyHost.empty() && httpProxy.httpProxyPort > 0) {
      viaForwardProxy = true;
    } else if (https && !httpProxy.httpsProxyHost.empty() && httpProxy.httpsProxyPort > 0) {
      viaTunnel = true;
    }
    if (!socksProxy.host.empty() && socksProxy.port > 0) viaSocks = true;
    // Built in place: this runs for every request.
    poolKey.reserve(url.scheme().size() + originHost.size() + 48);
    poolKey += url.scheme();
    poolKey += "://";
    appendBracketed(poolKey, originHost);
    poolKey += ':';
    poolKey += std::to_string(originPort);
    if (https) {
      poolKey += "|tls:";
      poolKey += describeTLS(tls());
    }
    if (viaForwardProxy) poolKey += "|http-proxy:" + httpProxy.httpProxyHost + ":" + std::to_string(httpProxy.httpProxyPort);
    if (viaTunnel) poolKey += "|https-proxy:" + httpProxy.httpsProxyHost + ":" + std::to_string(httpProxy.httpsProxyPort);
    if (viaSocks) {
      poolKey += "|socks" + std::to_string(socksProxy.version) + ":" + socksProxy.host + ":" +
                 std::to_string(socksProxy.port) + "/" + socksProxy.user;
    }
    for (const auto& [name, value] : properties) {
      poolKey += '|';
      poolKey += name;
      poolKey += '=';
      poolKey += value.description();
    }
  }

  // The request head as it goes on the wire, with the framing the body needs.
  bool buildHead(std::string& head) {
    // The request is copied only when its head must change (most GETs go
    // out as they are).
    std::optional<HttpMessage> edited;
    auto edit = [&]() -> HttpMessage& {
      if (!edited) edited.emplace(*request);
      return *edited;
    };
    // Proxy credentials go only to a forward proxy (a tunnel carries them on
    // CONNECT); never to the origin server.
    if (!viaForwardProxy && request->headerFieldValue("Proxy-Authorization")) {
      edit().removeHeaderField("Proxy-Authorization");
    }
    const HttpMessage& message = edited ? *edited : *request;
    auto length = message.headerFieldValue("Content-Length");
    if (length) {
      std::string_view text(*length);
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      if (!isDigits(text)) {
        failHttp(kHttpErrorBodyLengthMismatch, "The request's Content-Length is not a number");
        return false;
      }
      declaredLength = std::stoull(std::string(text));
    }
    auto transferCoding = message.headerFieldValue("Transfer-Encoding");
    if (transferCoding && transferCoding->find("chunked") != std::string::npos) chunkedUpload = true;
    if (bodyInMemory && !length && !chunkedUpload) {
      const std::size_t size = request->body().size();
      edit().setHeaderFieldValue("Content-Length", std::to_string(size));
      declaredLength = size;
    }
    if (body && !bodyInMemory && !length && !chunkedUpload) {
      if (request->version() == kHTTPVersion1_0) {
        failHttp(kHttpErrorBodyNeedsLength, "An HTTP/1.0 request with a body stream needs a Content-Length");
        return false;
      }
      edit().setHeaderFieldValue("Transfer-Encoding", "chunked");
      chunkedUpload = true;
    }
    head = (edited ? *edited : *request).serializedRequestHead(viaForwardProxy);
    return true;
  }

  std::string connectRequest() const {
    std::string authority = bracketed(originHost) + ":" + std::to_string(originPort);
    std::string text = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (auto credentials = request->headerFieldValue("Proxy-Authorization")) {
      text += "Proxy-Authorization: " + *credentials + "\r\n";
    }
    text += "\r\n";
    return text;
  }

  // ---- state machine (lock held, loop thread) ------------------------------

  void start() {
    planRoute();
    if (!body && !request->body().empty()) {
      body = InputStream::withData(request->body());
      bodyInMemory = true;
    }
    if (persistent) {
      if (auto parked = ConnectionPool::shared().take(poolKey); parked.transport) {
        transport = std::move(parked.transport);
        scheduling.adoptFd(transport->fd(), std::move(parked.watch));
        headParser = std::move(parked.headParser);
        lastHead = std::move(parked.lastHead);
        reused = true;
        connected();
        return;
      }
    }
    phase = Phase::kResolving;
    connecting = std::make_unique<ConnectAttempt>();
    std::weak_ptr<State> weak = weak_from_this();
    HostResolver::resolve(connectHost(), connectPort(), [weak](ResolveResult result) {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex);
      if (self->phase != Phase::kResolving) return;
      self->connecting->resolved = std::move(result);
      self->signal();
    });
  }

  void connectNext() {
    dropTransport();
    auto& attempt = *connecting;
    while (attempt.nextAddress < attempt.addresses.size()) {
      base::Error failure;
      auto socket = SocketTransport::connect(attempt.addresses[attempt.nextAddress++], failure);
      if (socket) {
        transport = std::move(socket);
        phase = Phase::kConnecting;
        watch(threads::FdSource::kWritable);
        return;
      }
      attempt.lastConnectError = failure;
    }
    fail(attempt.lastConnectError.domain().empty()
             ? makeStreamError(kNetworkErrorDomain, kNetworkErrorCannotConnectToHost, "Could not connect to the server.")
             : attempt.lastConnectError);
  }

  bool connectFinished() const {
    pollfd entry{transport->fd(), POLLOUT, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP));
  }

  void tcpConnected() {
    if (viaSocks && !extras->socks) {  // a SOCKS proxy is set: the extras exist
      auto& socks = extras->socks;
      socks = std::make_unique<SocksNegotiation>(socksProxy(), proxiedHost(), proxiedPort());
      std::size_t ignored = 0;
      if (socks->consume({}, ignored) == SocksNegotiation::Status::kError) {
        fail(socks->error());
        return;
      }
      out = socks->takeOutgoing();
      outOffset = 0;
      phase = Phase::kSocks;
      return;
    }
    if (viaTunnel) {
      out = connectRequest();
      outOffset = 0;
      phase = Phase::kTunnelRequest;
      return;
    }
    if (https) {
      startTLS();
      return;
    }
    connected();
  }

  void startTLS() {
    base::Error failure;
    auto secure = TLSTransport::create(std::move(transport), tls(), originHost, failure);
    if (!secure) {
      fail(failure);
      return;
    }
    transport = std::move(secure);
    phase = Phase::kTLSHandshake;
  }

  void connected() {
    openCompletedPending = true;
    beginResponse();
    std::string head;
    if (!buildHead(head)) return;
    out = std::move(head);
    outOffset = 0;
    outBodyStart = std::string::npos;
    phase = Phase::kSending;
    if (body) {
      if (!body->open()) {
        auto cause = body->error();
        fail(makeStreamError(kHttpStreamErrorDomain, kHttpErrorBodyStreamFailed, "The request body cannot be read",
                             cause ? &*cause : nullptr));
        return;
      }
      bodyOpened = true;
      pullBody();  // the first chunk rides with the head
    } else {
      bodyFinished = true;
      if (declaredLength && *declaredLength != 0) {
        failHttp(kHttpErrorBodyLengthMismatch, "The request announces a body it does not have");
      }
    }
  }

  // Appends the next body chunk to `out`. false after a failure.
  bool pullBody() {
    std::string chunk(kBodyChunkBytes, '\0');
    std::size_t want = kBodyChunkBytes;
    if (declaredLength && !chunkedUpload) {
      // One byte beyond the announced length is enough to notice a longer body.
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *declaredLength - bodyPulled + 1));
    }
    std::int64_t n = body->read(reinterpret_cast<std::uint8_t*>(chunk.data()), want);
    if (n < 0) {
      auto cause = body->error();
      fail(makeStreamError(kHttpStreamErrorDomain, kHttpErrorBodyStreamFailed, "Reading the request body failed",
                           cause ? &*cause : nullptr));
      return false;
    }
    if (n == 0) {
      if (declaredLength && !chunkedUpload && bodyPulled != *declaredLength) {
        failHttp(kHttpErrorBodyLengthMismatch, "The request body is shorter than its Content-Length");
        return false;
      }
      if (chunkedUpload) out += "0\r\n\r\n";
      bodyFinished = true;
      closeBody();
      return true;
    }
    bodyPulled += static_cast<std::uint64_t>(n);
    if (declaredLength && !chunkedUpload && bodyPulled > *declaredLength) {
      failHttp(kHttpErrorBodyLengthMismatch, "The request body is longer than its Content-Length");
      return false;
    }
    chunk.resize(static_cast<std::size_t>(n));
    if (chunkedUpload) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      out += size;
      out += chunk;
      out += "\r\n";
      outChunkPayload += n;
    } else {
      if (outBodyStart == std::string::npos) outBodyStart = out.size();
      out += chunk;
    }
    if (declaredLength && !chunkedUpload && bodyPulled == *declaredLength) {
      // Everything announced is here; no need to wait for the stream's end.
      bodyFinished = true;
      closeBody();
    }
    return true;
  }

  // Writes what `out` holds. kOk when it is all written.
  IoResult flush() {
    while (outOffset < out.size()) {
      auto result = transport->write(reinterpret_cast<const std::uint8_t*>(out.data()) + outOffset, out.size() - outOffset);
      if (result.status != IoStatus::kOk) return result;
      if (outBodyStart != std::string::npos) {
        std::size_t from = std::max(outOffset, outBodyStart);
        std::size_t to = outOffset + result.count;
        if (to > from) bytesWritten += static_cast<std::int64_t>(to - from);
      }
      outOffset += result.count;
    }
    bytesWritten += outChunkPayload;
    outChunkPayload = 0;
    out.clear();
    outOffset = 0;
    outBodyStart = std::string::npos;
    return {};
  }

  // A failure while sending or before any response byte: on a connection
  // the peer dropped this reads as "connection lost".
  void failTransport(const IoResult& result, bool beforeResponse) {
    if (result.status == IoStatus::kEnd) {
      if (beforeResponse && !receivedResponseBytes) {
        fail(makeStreamError(kNetworkErrorDomain, kNetworkErrorConnectionLost, "The network connection was lost."));
      } else {
        fail(makeStreamError(kNetworkErrorDomain, kNetworkErrorBadServerResponse,
                             "The server closed the connection inside the response head."));
      }
      return;
    }
    const auto& cause = result.error;
    if (beforeResponse && !receivedResponseBytes && cause.domain() == kPOSIXErrorDomain &&
        cause.code() == kPOSIXErrorConnectionReset) {
      fail(makeStreamError(kNetworkErrorDomain, kNetworkErrorConnectionLost, "The network connection was lost.", &cause));
      return;
    }
    fail(cause);
  }

  // While the request is still going out: reads what the server sent so
  // far. true when a final response head arrived (sending stops; the
  // connection is not reused); false otherwise, with the phase unchanged
  // unless the response turned out malformed.
  bool takeEarlyResponse() {
    std::string_view chunk;
    IoResult io;
    if (sawEndWhileSending) return false;
    if (!readSome(chunk, io)) {
      // The end or a failure: the write side reports it. An ended socket
      // stays readable, so stop asking about it.
      if (io.status == IoStatus::kEnd || io.status == IoStatus::kError) sawEndWhileSending = true;
      return false;
    }
    receivedResponseBytes = true;
    std::string_view rest(chunk);
    while (true) {
      auto result = headParser.feed(rest, parsingHead());
      if (result.status == ResponseHeadParser::Status::kError) {
        failHead("The server's response head is malformed");
        return false;
      }
      if (result.status == ResponseHeadParser::Status::kNeedMore) return false;
      rest.remove_prefix(result.consumed);
      if (takeHead(false)) break;  // not interim
    }
    if (phase != Phase::kReadingBody) return false;
    closeBody();
    out.clear();
    outOffset = 0;
    feedBody(rest);
    return true;
  }

  void beginResponse() {
    headParser.reset();
    // An interim head or a tunnel's answer that nobody was given serves the
    // next head; one handed out stays as it is.
    if (parsing && parsing.use_count() == 1) {
      parsing->resetAsEmptyResponse();
    } else {
      parsing.reset();
    }
  }

  // The message the head is read into, chosen when its first bytes arrive:
  // by then the stream that read the connection's previous response has
  // usually let go of its head, and that head's memory is reused.
  HttpMessage& parsingHead() {
    if (parsing) return *parsing;
    if (lastHead && lastHead.use_count() == 1) {
      // The count may have fallen to one on another thread: taking and
      // dropping a reference (read-modify-writes of the count, which follow
      // every release of it) orders that thread's last reads of the message
      // before the reuse.
      { const auto ordering = lastHead; }
      parsing = std::move(lastHead);
      parsing->resetAsEmptyResponse();
    } else {
      lastHead.reset();
      parsing = HttpMessage::createEmptyResponse();
    }
    return *parsing;
  }

  // Takes a finished head: interim heads are skipped, the final one decides
  // the body framing. Returns false when the head was interim.
  bool takeHead(bool forConnect) {
    int code = parsing->responseStatusCode();
    if (code >= 100 && code < 200 && code != 101) {
      beginResponse();
      return false;
    }
    if (forConnect && code >= 200 && code < 300) return true;
    if (forConnect && code != 407) {
      // A refused tunnel says nothing about the origin: its head, cookies and
      // body must never pass for the origin's answer. Only a 407 goes on, so
      // that the caller can authenticate to the proxy.
      std::string status = std::to_string(code);
      std::string reason = parsing->responseStatusLine();
      auto space = reason.find(' ', reason.find(' ') + 1);
      if (space != std::string::npos) status += reason.substr(space);
      fail(makeStreamError(kHttpStreamErrorDomain, kHttpErrorProxyTunnelFailed,
                           "The proxy refused the tunnel with status " + status));
      return true;
    }
    response = parsing;
    std::string_view method = forConnect ? std::string_view("GET") : std::string_view(request->requestMethod());
    auto framing = decideBodyFraming(*response, method);
    if (code == 101) framing = BodyFramingDecision{};
    if (framing.errorCode != 0) {
      failHttp(framing.errorCode, "The response's Content-Length is not valid");
      return true;
    }
    headAllowsReuse = code != 101 && !forConnect && responseAllowsConnectionReuse(*response, framing.framing);
    decoder.emplace(framing);
    phase = Phase::kReadingBody;
    return true;
  }

  // Drops what the reader took before more is appended (unseen by readers:
  // only the bytes not yet read count).
  void compactDecoded() {
    if (decodedOffset == decoded.size()) {
      decoded.clear();
      decodedOffset = 0;
    } else if (decodedOffset > kMaxBufferedBodyBytes) {
      decoded.erase(0, decodedOffset);
      decodedOffset = 0;
    }
  }

  // Feeds body bytes; returns false once the response is finished or failed.
  bool feedBody(std::string_view bytes) {
    // Decoded straight into the read buffer, not through a copy.
    compactDecoded();
    const std::size_t before = decoded.size();
    auto result = decoder->decode(bytes, decoded);
    if (decoded.size() > before) bytesArmed = true;
    if (result.status == BodyDecoder::Status::kError) {
      failHttp(decoder->errorCode(), "The response body is malformed");
      return false;
    }
    if (result.status == BodyDecoder::Status::kComplete) {
      finishResponse(result.consumed == bytes.size());
      return false;
    }
    return true;
  }

  void finishResponse(bool nothingLeftOver) {
    phase = Phase::kDone;
    closeBody();
    bool reusable = persistent && headAllowsReuse && requestComplete && nothingLeftOver && !tunnelRefused &&
                    transport && !transport->hasBufferedBytes();
    if (reusable) {
      // The socket's run-loop source goes with it, for the next request.
      SocketWatch watch = scheduling.releaseFd();
      // The key, parser and head go with the socket: this stream reads no
      // more heads (its own head stays readable through `response`).
      ConnectionPool::shared().park(std::move(poolKey), number,
                                    {std::move(transport), std::move(watch), std::move(headParser), parsing});
    } else {
      scheduling.setFd(-1, 0);
      transport.reset();
    }
    signal();
  }

  // Reads once; false when the caller should stop (would block, ended, failed).
  // `into` views a buffer kept per thread and never cleared (a zero-filled
  // chunk per read cost more than most responses are long): it holds until
  // the next read on this thread, which no step does before it is done with
  // the bytes.
  bool readSome(std::string_view& into, IoResult& result) {
    thread_local const std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadChunkBytes);
    result = transport->read(buffer.get(), kReadChunkBytes);
    const std::size_t count = result.status == IoStatus::kOk ? result.count : 0;
    into = std::string_view(reinterpret_cast<const char*>(buffer.get()), count);
    return result.status == IoStatus::kOk;
  }

  void advance() {
    std::string_view chunk;
    IoResult io;
    while (true) {
      switch (phase) {
        case Phase::kNotOpen:
        case Phase::kDone:
        case Phase::kFailed:
        case Phase::kClosed:
          return;

        case Phase::kStarting:
          start();
          break;

        case Phase::kResolving: {
          auto& resolved = connecting->resolved;
          if (!resolved) return;
          if (resolved->addresses.empty()) {
            fail(resolved->error);
            return;
          }
          connecting->addresses = std::move(resolved->addresses);
          resolved.reset();
          connectNext();
          break;
        }

        case Phase::kConnecting: {
          if (!connectFinished()) {
            watch(threads::FdSource::kWritable);
            return;
          }
          base::Error failure;
          if (!static_cast<SocketTransport*>(transport.get())->finishConnect(failure)) {
            connecting->lastConnectError = failure;
            connectNext();
            break;
          }
          tcpConnected();
          break;
        }

        case Phase::kSocks: {
          io = flush();
          if (io.status == IoStatus::kWantWrite) return watch(threads::FdSource::kWritable);
          if (io.status != IoStatus::kOk) return failTransport(io, false);
          if (!readSome(chunk, io)) {
            if (io.status == IoStatus::kWantRead) return watch(threads::FdSource::kReadable);
            if (io.status == IoStatus::kEnd) {
              return fail(makeStreamError(kSOCKSErrorDomain, kSOCKSErrorBadReply, "The SOCKS proxy closed the connection"));
            }
            return failTransport(io, false);
          }
          std::size_t consumed = 0;
          auto& socks = *extras->socks;
          auto status = socks.consume(chunk, consumed);
          if (status == SocksNegotiation::Status::kError) return fail(socks.error());
          if (status == SocksNegotiation::Status::kNeedMore) {
            out = socks.takeOutgoing();
            outOffset = 0;
            break;
          }
          if (consumed != chunk.size()) {
            return fail(makeStreamError(kSOCKSErrorDomain, kSOCKSErrorBadReply, "The SOCKS proxy sent unexpected bytes"));
          }
          if (viaTunnel) {
            out = connectRequest();
            outOffset = 0;
            phase = Phase::kTunnelRequest;
          } else if (https) {
            startTLS();
          } else {
            connected();
          }
          break;
        }

        case Phase::kTunnelRequest:
          io = flush();
          if (io.status == IoStatus::kWantWrite) return watch(threads::FdSource::kWritable);
          if (io.status != IoStatus::kOk) return failTransport(io, false);
          beginResponse();
          phase = Phase::kTunnelResponse;
          break;

        case Phase::kTunnelResponse: {
          if (!readSome(chunk, io)) {
            if (io.status == IoStatus::kWantRead) return watch(threads::FdSource::kReadable);
            if (io.status == IoStatus::kEnd) {
              return failHttp(kHttpErrorProxyTunnelFailed, "The proxy closed the connection before answering CONNECT");
            }
            return failTransport(io, false);
          }
          std::string_view rest(chunk);
          while (true) {
            auto result = headParser.feed(rest, parsingHead());
            if (result.status == ResponseHeadParser::Status::kError) {
              return failHead("The proxy's answer to CONNECT is malformed");
            }
            if (result.status == ResponseHeadParser::Status::kNeedMore) break;
            rest.remove_prefix(result.consumed);
            if (!takeHead(true)) continue;  // interim
            if (phase == Phase::kFailed) return;
            if (phase == Phase::kReadingBody) {
              // The proxy refused the tunnel: its answer is the response.
              tunnelRefused = true;
              openCompletedPending = true;
              requestComplete = true;
              if (!feedBody(rest)) return;
              break;
            }
            if (!rest.empty()) return failHttp(kHttpErrorProxyTunnelFailed, "The proxy sent bytes before the tunnel opened");
            startTLS();
            break;
          }
          break;
        }

        case Phase::kTLSHandshake: {
          auto* secure = static_cast<TLSTransport*>(transport.get());
          io = secure->handshake();
          if (io.status == IoStatus::kWantRead) return watch(threads::FdSource::kReadable);
          if (io.status == IoStatus::kWantWrite) return watch(threads::FdSource::kWritable);
          if (io.status != IoStatus::kOk) return fail(io.error);
          ensureExtras().tlsProtocol = secure->protocolName();
          connected();
          break;
        }

        case Phase::kSending: {
          io = flush();
          if (io.status == IoStatus::kWantWrite || io.status == IoStatus::kWantRead) {
            // The server may answer before it has read the whole body (a
            // refusal) and then stop reading: look for that answer rather
            // than wait for room that never comes.
            if (takeEarlyResponse()) break;
            if (phase != Phase::kSending) return;
            unsigned wanted = io.status == IoStatus::kWantWrite ? threads::FdSource::kWritable : 0u;
            if (!sawEndWhileSending || io.status == IoStatus::kWantRead) wanted |= threads::FdSource::kReadable;
            return watch(wanted);
          }
          if (io.status != IoStatus::kOk) return failTransport(io, true);
          if (!bodyFinished) {
            if (!pullBody()) return;
            // A throttled body read may unschedule the stream until its
            // budget renews: go on when it is scheduled again.
            if (!scheduling.isScheduled()) return;
            break;
          }
          requestComplete = true;
          phase = Phase::kReadingHead;
          // The answer can hardly be here yet: wait for it rather than try
          // a receive that would block (bytes the transport already holds
          // would never wake the loop, so those are read at once).
          if (!transport->hasBufferedBytes()) return awaitReadable();
          break;
        }

        case Phase::kReadingHead: {
          // (Re-armed: a stream scheduled again has no descriptor source yet.)
          if (waitingForReadable && !scheduling.takeFdReady()) return awaitReadable();
          waitingForReadable = false;
          if (!readSome(chunk, io)) {
            if (io.status == IoStatus::kWantRead) return awaitReadable();
            if (io.status == IoStatus::kWantWrite) return watch(threads::FdSource::kWritable);
            return failTransport(io, true);
          }
          receivedResponseBytes = true;
          std::string_view rest(chunk);
          while (phase == Phase::kReadingHead) {
            auto result = headParser.feed(rest, parsingHead());
            if (result.status == ResponseHeadParser::Status::kError) {
              return failHead("The server's response head is malformed");
            }
            if (result.status == ResponseHeadParser::Status::kNeedMore) break;
            rest.remove_prefix(result.consumed);
            takeHead(false);
          }
          if (phase == Phase::kReadingBody && !feedBody(rest)) return;
          if (drained(chunk)) return awaitReadable();
          break;
        }

        case Phase::kReadingBody: {
          if (buffered() >= kMaxBufferedBodyBytes) return watch(0);
          // (Re-armed: a stream scheduled again has no descriptor source yet.)
          if (waitingForReadable && !scheduling.takeFdReady()) return awaitReadable();
          waitingForReadable = false;
          if (!readSome(chunk, io)) {
            if (io.status == IoStatus::kWantRead) return awaitReadable();
            if (io.status == IoStatus::kWantWrite) return watch(threads::FdSource::kWritable);
            if (io.status == IoStatus::kEnd) {
              if (decoder->finishAtClose() == BodyDecoder::Status::kComplete) return finishResponse(false);
              return failHttp(kHttpErrorTruncatedBody, "The connection ended before the response body was complete");
            }
            return fail(io.error);
          }
          if (!feedBody(chunk)) return;
          if (drained(chunk)) return awaitReadable();
          break;
        }
      }
    }
  }

  // After a read that did not fill the buffer the socket is most likely
  // empty: the response goes on when epoll says more arrived, not after a
  // receive that would only answer EAGAIN. Bytes the transport holds itself
  // (TLS) would not wake the loop, so those are read at once.
  bool drained(std::string_view chunk) const {
    return chunk.size() < kReadChunkBytes && buffered() < kMaxBufferedBodyBytes && transport &&
           !transport->hasBufferedBytes();
  }

  // ---- events (loop thread, lock NOT held while the client runs) ----------

  StreamEvent nextEvent() {
    auto wants = [&](StreamEvent event) { return (clientEvents & event) != 0; };
    if (error && !errorDelivered) {
      errorDelivered = true;
      if (wants(kStreamEventErrorOccurred)) return kStreamEventErrorOccurred;
    }
    if (phase == Phase::kFailed || phase == Phase::kClosed) return kStreamEventNone;
    if (openCompletedPending) {
      openCompletedPending = false;
      if (wants(kStreamEventOpenCompleted)) return kStreamEventOpenCompleted;
    }
    if (bytesArmed && buffered() > 0) {
      bytesArmed = false;
      if (wants(kStreamEventHasBytesAvailable)) return kStreamEventHasBytesAvailable;
    }
    if (phase == Phase::kDone && buffered() == 0 && !endDelivered) {
      endDelivered = true;
      if (wants(kStreamEventEndEncountered)) return kStreamEventEndEncountered;
    }
    return kStreamEventNone;
  }

  void deliver() {
    bool announcedBytes = false;
    while (true) {
      std::shared_ptr<ReadStream> stream;
      std::shared_ptr<const ClientCallback> callback;
      StreamEvent event;
      {
        std::lock_guard lock(mutex);
        if (!client || clientEvents == 0) return;
        if (announcedBytes && bytesArmed && buffered() > 0) {
          // One bytes-available per turn of the loop, so a slow reader does not
          // starve the loop's other sources.
          signal();
          return;
        }
        event = nextEvent();
        if (event == kStreamEventNone) return;
        stream = owner.lock();
        if (!stream) return;
        callback = client;
      }
      if (event == kStreamEventHasBytesAvailable) announcedBytes = true;
      (*callback)(*stream, event);
    }
  }

  // Run-loop entry points.
  void onReady() {
    {
      std::lock_guard lock(mutex);
      advance();
    }
    deliver();
  }
};

// make_shared puts the state after a 16-byte control block; glibc serves
// blocks up to 1,032 bytes from its per-thread cache and larger ones through
// the arena lock (and often a heap consolidation), once per stream.
static_assert(sizeof(ReadStream::State) + 16 <= 1032, "keep rarely used stream state in RouteExtras or ConnectAttempt");

// ---- ReadStream --------------------------------------------------------------

ReadStream::ReadStream(Key) : state_(std::make_shared<State>()) {}

ReadStream::~ReadStream() { close(); }

std::shared_ptr<ReadStream> ReadStream::create(const std::shared_ptr<const HttpMessage>& request) {
  if (!request || !request->isRequest()) return nullptr;
  auto stream = std::make_shared<ReadStream>(Key{});
  stream->state_->owner = stream;
  stream->state_->request = request->copy();
  std::weak_ptr<State> weak = stream->state_;
  stream->state_->scheduling.setHandler([weak] {
    if (auto state = weak.lock()) state->onReady();
  });
  return stream;
}

std::shared_ptr<ReadStream> ReadStream::createWithBodyStream(const std::shared_ptr<const HttpMessage>& request,
                                                             std::shared_ptr<InputStream> body) {
  auto stream = create(request);
  if (stream) stream->state_->body = std::move(body);
  return stream;
}

bool ReadStream::setTLSSettings(const TLSSettings& settings) {
  return state_->configure([&] { state_->ensureExtras().tls = settings; });
}

bool ReadStream::setHttpProxy(const HttpProxySettings& proxy) {
  return state_->configure([&] { state_->ensureExtras().httpProxy = proxy; });
}

bool ReadStream::setSocksProxy(const SocksProxySettings& proxy) {
  return state_->configure([&] { state_->ensureExtras().socksProxy = proxy; });
}

bool ReadStream::setAttemptPersistentConnection(bool attempt) {
  return state_->configure([&] { state_->persistent = attempt; });
}

bool ReadStream::setProperty(const std::string& name, base::Value value) {
  return state_->configure([&] { state_->properties[name] = std::move(value); });
}

TLSSettings ReadStream::tlsSettings() const {
  std::lock_guard lock(state_->mutex);
  return state_->tls();
}

HttpProxySettings ReadStream::httpProxy() const {
  std::lock_guard lock(state_->mutex);
  return state_->httpProxy();
}

SocksProxySettings ReadStream::socksProxy() const {
  std::lock_guard lock(state_->mutex);
  return state_->socksProxy();
}

bool ReadStream::attemptPersistentConnection() const {
  std::lock_guard lock(state_->mutex);
  return state_->persistent;
}

base::Value ReadStream::property(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->properties.find(name);
  return found == state_->properties.end() ? base::Value() : found->second;
}

std::shared_ptr<const HttpMessage> ReadStream::responseHeader() const {
  std::lock_guard lock(state_->mutex);
  return state_->response;
}

std::int64_t ReadStream::bytesWritten() const {
  std::lock_guard lock(state_->mutex);
  return state_->bytesWritten;
}

std::optional<std::uint64_t> ReadStream::peerAcknowledgedBytes() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->transport || state_->transport->fd() < 0) return std::nullopt;
  tcp_info info{};
  socklen_t length = sizeof(info);
  if (::getsockopt(state_->transport->fd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // Kernels before 4.1 do not report the count.
  if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked)) return std::nullopt;
  return info.tcpi_bytes_acked;
}

std::optional<base::Error> ReadStream::error() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->error) return std::nullopt;
  return *state_->error;
}

StreamStatus ReadStream::status() const {
  std::lock_guard lock(state_->mutex);
  switch (state_->phase) {
    case Phase::kNotOpen:
      return StreamStatus::kNotOpen;
    case Phase::kStarting:
    case Phase::kResolving:
    case Phase::kConnecting:
    case Phase::kSocks:
    case Phase::kTunnelRequest:
    case Phase::kTunnelResponse:
    case Phase::kTLSHandshake:
      return StreamStatus::kOpening;
    case Phase::kSending:
    case Phase::kReadingHead:
    case Phase::kReadingBody:
      return StreamStatus::kOpen;
    case Phase::kDone:
      return state_->buffered() > 0 ? StreamStatus::kOpen : StreamStatus::kAtEnd;
    case Phase::kFailed:
      return StreamStatus::kError;
    case Phase::kClosed:
      return StreamStatus::kClosed;
  }
  return StreamStatus::kError;
}

bool ReadStream::reusedConnection() const {
  std::lock_guard lock(state_->mutex);
  return state_->reused;
}

std::string ReadStream::negotiatedTLSProtocol() const {
  std::lock_guard lock(state_->mutex);
  return state_->extras ? state_->extras->tlsProtocol : std::string();
}

bool ReadStream::setClient(unsigned events, ClientCallback callback) {
  std::lock_guard lock(state_->mutex);
  if (!callback) events = 0;
  state_->clientEvents = events;
  state_->client = events ? std::make_shared<const ClientCallback>(std::move(callback)) : nullptr;
  if (events) state_->signal();
  return true;
}

bool ReadStream::scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode) {
  std::lock_guard lock(state_->mutex);
  if (state_->phase == Phase::kClosed) return false;
  if (!state_->scheduling.schedule(loop, mode)) return false;
  state_->signal();
  return true;
}

void ReadStream::unscheduleFromRunLoop(threads::RunLoop& loop, std::string_view mode) {
  std::lock_guard lock(state_->mutex);
  state_->scheduling.unschedule(loop, mode);
}

bool ReadStream::reuseForNextRequest(const std::shared_ptr<const HttpMessage>& request, std::shared_ptr<InputStream> body,
                                     threads::RunLoop& loop, std::string_view mode) {
  if (!request || !request->isRequest()) return false;
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  if (s.phase != Phase::kDone || s.client || s.transport || !s.scheduling.isScheduledOnlyIn(loop, mode) ||
      !ConnectionPool::shared().holdsOwnedBy(s.number)) {
    return false;
  }
  s.forgetExchange(request->copy(), std::move(body));
  return true;
}

bool ReadStream::open() {
  std::lock_guard lock(state_->mutex);
  if (state_->phase != Phase::kNotOpen) return false;
  state_->phase = Phase::kStarting;
  if (state_->scheduling.isCurrentThread()) {
    state_->advance();
  }
  state_->signal();
  return true;
}

std::int64_t ReadStream::read(std::uint8_t* buffer, std::size_t maxLength) {
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  if (s.phase == Phase::kFailed) return -1;
  std::size_t count = std::min(maxLength, s.buffered());
  if (count == 0) return 0;
  std::memcpy(buffer, s.decoded.data() + s.decodedOffset, count);
  s.decodedOffset += count;
  s.bytesArmed = true;
  bool wasFull = s.buffered() + count >= kMaxBufferedBodyBytes;
  if (s.buffered() > 0 || s.phase == Phase::kDone || (wasFull && s.phase == Phase::kReadingBody)) s.signal();
  return static_cast<std::int64_t>(count);
}

bool ReadStream::hasBytesAvailable() const {
  std::lock_guard lock(state_->mutex);
  return state_->buffered() > 0;
}

void ReadStream::close() {
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  if (s.phase == Phase::kClosed) return;
  s.phase = Phase::kClosed;
  s.scheduling.invalidate();
  s.transport.reset();
  s.closeBody();
  s.client = nullptr;
  s.clientEvents = 0;
  s.decoded.clear();
  s.decodedOffset = 0;
  ConnectionPool::shared().dropOwnedBy(s.number);
}

}  // namespace platform::net
