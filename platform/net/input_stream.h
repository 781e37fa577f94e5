#pragma once

// A stream of bytes one reads: what a read stream sends as a request body,
// what a proxy script is read from. It can be pulled (open(), read() until 0,
// close()), or driven by events: a delegate, scheduled on a run loop in one
// or more modes, hears "open completed", "bytes available" (again after each
// read that leaves bytes), "end encountered" and "error occurred" on that
// loop's thread, and reads in answer.
//
// Threads: the pull operations run on one thread at a time (the thread that
// drives the stream: the thread of the run loop it is scheduled on, or the
// thread calling open()); scheduling, the delegate, status and properties
// may be set and read from any thread. A read stream calls read() with its
// own lock held: read() may call that read stream back on the same thread
// (to unschedule it, say) but must not wait for another thread that uses
// it. An implementation that wraps another (a throttling one) may return
// fewer bytes than asked. Not copyable; always held by shared_ptr.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/stream_event.h"
#include "platform/net/stream_scheduling.h"

namespace platform::threads {
class RunLoop;
}

namespace platform::net {

class InputStream;

// Hears a stream's events, on the thread of the run loop the stream is
// scheduled on, never while the stream holds a lock of its own: it may
// read, close or unschedule the stream.
class InputStreamDelegate {
 public:
  virtual ~InputStreamDelegate() = default;
  virtual void streamHandleEvent(InputStream& stream, StreamEvent event) = 0;
};

// The read position of a file or memory stream, in bytes from the start
// (an integer): readable at any time, settable before or while reading.
inline constexpr std::string_view kStreamPropertyFileCurrentOffset = "StreamFileCurrentOffsetKey";

class InputStream : public std::enable_shared_from_this<InputStream> {
 public:
  InputStream() = default;
  virtual ~InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // ---- pulling ----
  // false when the source cannot be opened (error() says why).
  virtual bool open() = 0;
  // Up to maxLength bytes into buffer: the count read, 0 at the end, -1 on
  // an error (error() says which).
  virtual std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) = 0;
  // true while a read would give bytes or the end without blocking for long.
  virtual bool hasBytesAvailable() const = 0;
  virtual void close() = 0;
  virtual std::optional<base::Error> error() const = 0;
  virtual StreamStatus streamStatus() const = 0;
  // Direct access to the stream's own buffer: false where there is none
  // (every stream here).
  virtual bool getBuffer(const std::uint8_t** buffer, std::size_t* length);

  // ---- properties: null or false for a key the stream does not know ----
  virtual base::Value propertyForKey(std::string_view key) const = 0;
  virtual bool setProperty(const base::Value& value, std::string_view key) = 0;

  // ---- events ----
  // Held weakly; none (or one that is gone) hears nothing.
  virtual void setDelegate(std::weak_ptr<InputStreamDelegate> delegate) = 0;
  virtual std::shared_ptr<InputStreamDelegate> delegate() const = 0;
  // Events are delivered while `loop` runs in one of the stream's modes;
  // repeatable for more modes; another loop than the first is refused
  // (false) until the stream has left every mode. Events that happen while
  // the stream is not scheduled wait for it to be.
  virtual bool scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode) = 0;
  virtual void removeFromRunLoop(threads::RunLoop& loop, std::string_view mode) = 0;

  // A stream over bytes held in memory.
  static std::shared_ptr<InputStream> withData(std::string bytes);
  // A stream over a file, read from its start; open() fails when the file
  // cannot be opened (error: kPOSIXErrorDomain with the errno). A pipe or
  // FIFO reports "bytes available" when it has some and never blocks its
  // loop's thread; a pull read() of one waits for bytes as a read would.
  static std::shared_ptr<InputStream> withFile(std::string path);
};

// The event side of a stream over a source of its own: keeps the status,
// the delegate and the run-loop scheduling, and posts each event to the
// loop. Subclasses give the source.
class SourceInputStream : public InputStream {
 public:
  SourceInputStream() = default;
  ~SourceInputStream() override;

  bool open() final;
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) final;
  bool hasBytesAvailable() const final;
  void close() final;
  std::optional<base::Error> error() const final;
  StreamStatus streamStatus() const final;
  base::Value propertyForKey(std::string_view key) const final;
  bool setProperty(const base::Value& value, std::string_view key) final;
  void setDelegate(std::weak_ptr<InputStreamDelegate> delegate) final;
  std::shared_ptr<InputStreamDelegate> delegate() const final;
  bool scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode) final;
  void removeFromRunLoop(threads::RunLoop& loop, std::string_view mode) final;

 protected:
  // The source, called with the stream's lock held (never re-entered).
  virtual bool openSource() = 0;
  virtual std::int64_t readSource(std::uint8_t* buffer, std::size_t maxLength) = 0;
  virtual bool sourceHasBytesAvailable() const = 0;
  virtual void closeSource() = 0;
  virtual std::optional<base::Error> sourceError() const = 0;
  // A descriptor whose readiness says when bytes come (a pipe), or -1 when
  // the bytes are always there (memory, a regular file).
  virtual int sourcePollableFd() const { return -1; }
  virtual base::Value sourceProperty(std::string_view /*key*/) const { return {}; }
  virtual bool setSourceProperty(const base::Value& /*value*/, std::string_view /*key*/) { return false; }
  // Stops event delivery and watching; a subclass that closes its
  // descriptor in its destructor calls it first.
  void stopEvents();

 private:
  void post(unsigned events);
  void postOnce(unsigned event);
  void watchFd();
  void deliver();

  mutable std::recursive_mutex mutex_;
  StreamStatus status_ = StreamStatus::kNotOpen;
  std::weak_ptr<InputStreamDelegate> delegate_;
  StreamScheduling scheduling_;
  bool handlerSet_ = false;
  unsigned pending_ = 0;  // events not delivered yet
  bool endOrErrorPosted_ = false;
};

}  // namespace platform::net
