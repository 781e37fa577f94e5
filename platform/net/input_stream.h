#pragma once

// A pull stream of bytes: what a read stream sends as a request body. The read
// stream calls open() once, then read() while the socket can take bytes,
// then close(); all on the thread that drives the read stream (the thread of
// the run loop it is scheduled on, or the thread calling its open()). An
// implementation that wraps another (a throttling one) may return fewer
// bytes than asked. read() runs with the read stream's lock held: it may call
// the read stream back on the same thread (to unschedule it, say) but must
// not wait for another thread that uses that read stream. Not copyable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"

namespace platform::net {

class InputStream {
 public:
  InputStream() = default;
  virtual ~InputStream() = default;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // false when the source cannot be opened (error() says why).
  virtual bool open() = 0;
  // Up to maxLength bytes into buffer: the count read, 0 at the end, -1 on
  // an error (error() says which).
  virtual std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) = 0;
  // true while a read would give bytes or the end without blocking for long.
  virtual bool hasBytesAvailable() const = 0;
  virtual void close() = 0;
  virtual std::optional<base::Error> error() const = 0;

  // A stream over bytes held in memory.
  static std::shared_ptr<InputStream> withData(std::string bytes);
  // A stream over a file, read from its start; open() fails when the file
  // cannot be opened (error: kPOSIXErrorDomain with the errno).
  static std::shared_ptr<InputStream> withFile(std::string path);
};

}  // namespace platform::net
