#pragma once

// The body stream a request hands to its read stream: wraps a plain input
// stream over the body bytes or the body file, counts every byte read into
// the engine's bandwidth meter and, while the throttle is in force, shortens
// each read to what the per-second budget allows (at least 1 byte) and then
// lets the owning request run its throttling step, which detaches its
// stream once the budget is spent, until it renews.
//
// Everything else a stream does is the wrapped stream's: opening, closing,
// status and error, properties and run-loop scheduling pass straight
// through, and the wrapper is the wrapped stream's delegate, so its events
// (open completed, bytes available, error, end) reach this stream's own
// delegate and the low-level client, each with this stream as the sender,
// on the thread of the loop the stream is scheduled on. There is no direct
// buffer access.
//
// Reads run on the thread that drives the request's read stream (the
// network thread, or a synchronous request's thread) and go straight into
// the caller's buffer; the client and the delegate may be set from any
// thread. Not copyable; made only by the creation functions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/input_stream.h"

namespace courier::http {

class NKInputStream;

// The low-level client's context: `info` goes back to the callback with
// every event; `retain` is called on it when a client takes it and
// `release` once when the client lets it go.
struct NKStreamClientContext {
  std::int64_t version = 0;
  void* info = nullptr;
  void* (*retain)(void* info) = nullptr;
  void (*release)(void* info) = nullptr;
  std::string (*copyDescription)(void* info) = nullptr;
};

// The low-level client's callback: the stream, the event, the context's info.
using NKStreamClientCallback = void (*)(NKInputStream& stream, platform::net::StreamEvent event, void* info);

class NKInputStream : public platform::net::InputStream, public platform::net::InputStreamDelegate {
  struct Key {
    explicit Key() = default;
  };

 public:
  // The owning request's throttling step; may be empty.
  using ThrottlingStep = std::function<void()>;

  // Over a file or bytes in memory; `throttlingStep` runs before each
  // throttled read (the owning request's throttling step).
  static std::shared_ptr<NKInputStream> inputStreamWithFileAtPath(const std::string& path,
                                                                  ThrottlingStep throttlingStep = {});
  static std::shared_ptr<NKInputStream> inputStreamWithData(std::string data, ThrottlingStep throttlingStep = {});

  // Wraps `stream` and becomes its delegate; `throttlingStep` runs after
  // each throttled read.
  static std::shared_ptr<NKInputStream> initWithInputStream(std::shared_ptr<platform::net::InputStream> stream,
                                                            ThrottlingStep throttlingStep = {});

  NKInputStream(Key, std::shared_ptr<platform::net::InputStream> stream, ThrottlingStep throttlingStep);
  // Lets go of a client's context still held (its release function).
  ~NKInputStream() override;

  bool open() override;
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override;
  bool hasBytesAvailable() const override;
  void close() override;
  std::optional<platform::base::Error> error() const override;
  platform::net::StreamStatus streamStatus() const override;
  bool getBuffer(const std::uint8_t** buffer, std::size_t* length) override;
  platform::base::Value propertyForKey(std::string_view key) const override;
  bool setProperty(const platform::base::Value& value, std::string_view key) override;
  bool scheduleInRunLoop(platform::threads::RunLoop& loop, std::string_view mode) override;
  void removeFromRunLoop(platform::threads::RunLoop& loop, std::string_view mode) override;

  // None (an empty or expired pointer) makes this stream its own delegate,
  // which hears nothing more than the low-level client does; delegate()
  // then answers this stream. Any thread.
  void setDelegate(std::weak_ptr<platform::net::InputStreamDelegate> delegate) override;
  std::shared_ptr<platform::net::InputStreamDelegate> delegate() const override;

  // ---- the low-level interface an HTTP stream drives its body through ----
  // Schedule or unschedule the wrapped stream. Any thread.
  void scheduleInCFRunLoop(platform::threads::RunLoop& loop, std::string_view mode);
  void unscheduleFromCFRunLoop(platform::threads::RunLoop& loop, std::string_view mode);
  // With a callback: the callback hears the events among `flags` (open
  // completed, bytes available, error, end; never "can accept bytes"), and a
  // copy of `context` is kept, its info retained. With none: the kept info
  // is released (once, however often the client is cleared) and the flags,
  // callback and context are forgotten. A new client replaces an old one,
  // whose info is released. Returns true. Any thread; a client is changed
  // or cleared on the loop's thread where an event may be in flight, as
  // the callback gets the info without holding it.
  bool setCFClientFlags(unsigned flags, NKStreamClientCallback callback, const NKStreamClientContext* context);

  // The wrapped stream's events, passed on (on the loop's thread).
  void streamHandleEvent(platform::net::InputStream& stream, platform::net::StreamEvent event) override;

  const std::shared_ptr<platform::net::InputStream>& stream() const { return stream_; }

 private:
  // Lets go of the kept client; called with clientMutex_ held, returns what
  // to release outside it.
  NKStreamClientContext takeClient();

  std::shared_ptr<platform::net::InputStream> stream_;
  ThrottlingStep throttlingStep_;

  mutable std::mutex clientMutex_;  // guards the fields below
  std::weak_ptr<platform::net::InputStreamDelegate> delegate_;  // expired: this stream
  NKStreamClientCallback copiedCallback_ = nullptr;
  NKStreamClientContext copiedContext_;
  unsigned requestedEvents_ = 0;
};

}  // namespace courier::http
