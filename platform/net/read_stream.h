#pragma once

// The response read stream: sends one HTTP request (its head, then its body
// from memory or from an InputStream) over TCP, optionally through a proxy and
// TLS, and lets the caller read the decoded response body while it reports
// events on a run loop.
//
// Life: create -> set properties -> setClient -> scheduleInRunLoop -> open
// -> events (bytes available / end / error) and read() -> close.
// The stream makes progress only while it is scheduled on a run loop that
// runs in one of its modes (name resolution runs on a resolver thread and
// never blocks that loop); events are delivered on that loop's thread.
//
// Persistent connections: with attemptPersistentConnection, a response that
// was read completely on a connection that may be kept (HTTP/1.1 without
// "Connection: close", or HTTP/1.0 with "keep-alive", and a body delimited by
// length or chunks) leaves its socket parked with this stream. It stays
// there until this stream is closed or destroyed, or until a new stream with
// the same connection identity (scheme, host, port, TLS settings, proxy,
// and every custom property, which is how a caller's stream id keys it)
// takes it when opened. A parked socket that the peer closed meanwhile fails
// the new stream with kNetworkErrorConnectionLost or EPIPE. No pipelining.
//
// Thread affinity: every operation may be called from any thread; the client
// callback runs on the thread of the run loop the stream is scheduled on,
// never while the stream's lock is held, so it may call read(), close() and
// the rest. Not copyable.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/http_message.h"
#include "platform/net/input_stream.h"
#include "platform/net/stream_event.h"
#include "platform/net/stream_settings.h"

namespace platform::threads {
class RunLoop;
}

namespace platform::net {

class ReadStream : public std::enable_shared_from_this<ReadStream> {
 public:
  using ClientCallback = std::function<void(ReadStream& stream, StreamEvent event)>;

  // A stream for a request message (copied now; later changes to `request`
  // do not reach the stream), with no body or the message's in-memory body.
  // nullptr when `request` is null or not a request. Any thread.
  static std::shared_ptr<ReadStream> create(const std::shared_ptr<const HttpMessage>& request);
  // The same, the body pulled from `body` (opened and closed by the stream).
  // The request should carry "Content-Length"; without it an HTTP/1.1 request
  // is sent with chunked transfer coding (an HTTP/1.0 one fails). A server
  // that answers before it has read the whole body ends the upload: its
  // answer is the response and the connection is not kept. Any thread.
  static std::shared_ptr<ReadStream> createWithBodyStream(const std::shared_ptr<const HttpMessage>& request,
                                                          std::shared_ptr<InputStream> body);

  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  ~ReadStream();  // closes like close()

  // ---- properties set before open() (ignored afterwards: the setter returns
  // false). Any thread. ----
  bool setTLSSettings(const TLSSettings& settings);
  bool setHttpProxy(const HttpProxySettings& proxy);
  bool setSocksProxy(const SocksProxySettings& proxy);
  bool setAttemptPersistentConnection(bool attempt);
  // Any other property, kept and returned by property(); each one is part of
  // the connection identity for persistent connections.
  bool setProperty(const std::string& name, base::Value value);

  TLSSettings tlsSettings() const;
  HttpProxySettings httpProxy() const;
  SocksProxySettings socksProxy() const;
  bool attemptPersistentConnection() const;
  base::Value property(std::string_view name) const;  // null when unset

  // ---- read-only properties. Any thread. ----
  // The final response head once it is complete (1xx interim heads are
  // skipped), else nullptr. When an HTTPS proxy answers CONNECT with 407
  // this is the proxy's answer (so the caller can authenticate); any other
  // refusal of the tunnel is an error (kHttpErrorProxyTunnelFailed, the
  // proxy's status in the description) and gives no head. The object is not
  // changed afterwards.
  std::shared_ptr<const HttpMessage> responseHeader() const;
  // Request body bytes written to the connection so far (not the head).
  std::int64_t bytesWritten() const;
  // Bytes the peer has acknowledged on the stream's socket so far (head,
  // body, TLS records; earlier exchanges on a reused connection included),
  // from the kernel's TCP_INFO: it grows only while the peer keeps reading.
  // nullopt without a connected socket or when the kernel does not say.
  std::optional<std::uint64_t> peerAcknowledgedBytes() const;
  // The error after kStreamEventErrorOccurred / kError status.
  std::optional<base::Error> error() const;
  StreamStatus status() const;
  // Whether this stream runs on a connection an earlier stream left parked.
  bool reusedConnection() const;
  // The TLS protocol negotiated ("TLSv1.3"), empty before the handshake or
  // without TLS.
  std::string negotiatedTLSProtocol() const;

  // ---- client ----
  // Registers the callback for the event bits in `events`; a null callback
  // (or events 0) unregisters. Events that happened before registration are
  // reported once registered (the stream keeps them pending). Returns true.
  // Any thread.
  bool setClient(unsigned events, ClientCallback callback);

  // Adds the stream to `loop` in `mode` (repeatable for more modes; one loop
  // at a time: another loop is refused with false). Any thread.
  bool scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode);
  // Removes it from `loop` in `mode`; with no mode left nothing progresses
  // and no event is delivered until it is scheduled again. Any thread.
  void unscheduleFromRunLoop(threads::RunLoop& loop, std::string_view mode);

  // Readies a stream whose response ended and left its socket parked with
  // it for the next request on that socket, so that a kept-alive connection
  // keeps its stream's memory and run-loop sources rather than making them
  // anew: the stream forgets everything of the last exchange (request, body,
  // response, error, pending events, TLS and proxy settings) and is as a new
  // one from create(), but keeps its properties (its connection identity),
  // its persistent flag and its scheduling. Only for a stream scheduled on
  // `loop` in `mode` alone, with no client, that nobody but the caller holds
  // any more; false (the stream unchanged) otherwise. Any thread.
  bool reuseForNextRequest(const std::shared_ptr<const HttpMessage>& request, std::shared_ptr<InputStream> body,
                           threads::RunLoop& loop, std::string_view mode);

  // Starts the exchange. false when the stream was opened before or its
  // request cannot be sent (the error says why). Any thread.
  bool open();

  // Copies up to maxLength decoded body bytes: the count, 0 when none are
  // available now (at the end, or after close()), -1 after an error. Never
  // blocks. Any thread.
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength);
  // true when read() would give at least one byte now. Any thread.
  bool hasBytesAvailable() const;

  // Ends the exchange and closes the socket, a parked one included (a socket
  // that a newer stream took is no longer this stream's). No
  // event is delivered after close() returns on the loop's thread; from
  // another thread one already being delivered may still arrive. Repeatable.
  // Any thread.
  void close();

  struct State;

 private:
  // Lets create() make the stream with make_shared (one allocation with its
  // control block) while nobody else can construct one.
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit ReadStream(Key);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::net
