/*
 * Provides readable byte streams whose status, pending events and delegate sit under one mutex in
 * SourceInputStream, while subclasses supply the bytes through its source hooks. open() and read()
 * move the status forward and post events as bits in `pending_`. They then signal the run-loop
 * scheduling, and deliver() later takes these bits on the loop's thread and calls the delegate
 * outside the lock, in a fixed order. A descriptor that can be polled is watched for one readiness
 * at a time and is re-armed by each read. Other sources post "bytes available" directly. Two
 * sources are shown: bytes in memory and a file path, made by withData and withFile.
 */
#include "platform/net/input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/stream_error.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"

namespace platform::net {

// No stream shown here lends its internal buffer, so the caller always copies bytes out with
// read().
bool InputStream::getBuffer(const std::uint8_t** /*buffer*/, std::size_t* /*length*/) { return false; }

// ---- events -------------------------------------------------------------------

SourceInputStream::~SourceInputStream() { stopEvents(); }

void SourceInputStream::stopEvents() {
  std::lock_guard lock(mutex_);
  pending_ = 0;
  scheduling_.invalidate();
}

bool SourceInputStream::open() {
  std::lock_guard lock(mutex_);
  // A second open posts nothing and says whether the stream is still usable.
  if (status_ != StreamStatus::kNotOpen) return status_ != StreamStatus::kError && status_ != StreamStatus::kClosed;
  if (!openSource()) {
    status_ = StreamStatus::kError;
    postOnce(kStreamEventErrorOccurred);
    return false;
  }
  status_ = StreamStatus::kOpen;
  post(kStreamEventOpenCompleted);
  // A source that can be polled waits for readiness. Memory and regular files say at once whether
  // bytes are there: withData("") opens straight to kAtEnd, with "open completed" and "end" both
  // pending and delivered in that order.
  if (sourcePollableFd() >= 0) {
    watchFd();
  } else if (sourceHasBytesAvailable()) {
    post(kStreamEventHasBytesAvailable);
  } else {
    status_ = StreamStatus::kAtEnd;
    postOnce(kStreamEventEndEncountered);
  }
  return true;
}

std::int64_t SourceInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
  std::lock_guard lock(mutex_);
  // Before open or after close, reads go straight to the source, with no status change and no
  // events.
  if (status_ == StreamStatus::kNotOpen || status_ == StreamStatus::kClosed) return readSource(buffer, maxLength);
  if (status_ == StreamStatus::kAtEnd) return 0;
  // Once at end or failed, each later read repeats 0 or -1 without touching the source.
  if (status_ == StreamStatus::kError) return -1;
  const std::int64_t count = readSource(buffer, maxLength);
  if (count < 0) {
    status_ = StreamStatus::kError;
    postOnce(kStreamEventErrorOccurred);
  } else if (count == 0) {
    status_ = StreamStatus::kAtEnd;
    postOnce(kStreamEventEndEncountered);
  } else if (sourcePollableFd() >= 0) {
    // Re-arms the one-shot readiness watch that deliver() disarmed.
    watchFd();
  } else if (sourceHasBytesAvailable()) {
    // More bytes remain, so the delegate is told again.
    post(kStreamEventHasBytesAvailable);
  } else {
    // Memory knows its end once it has given everything.
    status_ = StreamStatus::kAtEnd;
    postOnce(kStreamEventEndEncountered);
  }
  return count;
}

bool SourceInputStream::hasBytesAvailable() const {
  std::lock_guard lock(mutex_);
  return sourceHasBytesAvailable();
}

void SourceInputStream::close() {
  std::lock_guard lock(mutex_);
  // Out of the loop before the descriptor goes.
  scheduling_.setFd(-1, 0);
  pending_ = 0;
  // A stream that was never opened has no source to close, but it is still marked closed.
  if (status_ != StreamStatus::kNotOpen) closeSource();
  status_ = StreamStatus::kClosed;
}

std::optional<base::Error> SourceInputStream::error() const {
  std::lock_guard lock(mutex_);
  return sourceError();
}

StreamStatus SourceInputStream::streamStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

base::Value SourceInputStream::propertyForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return sourceProperty(key);
}

bool SourceInputStream::setProperty(const base::Value& value, std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!setSourceProperty(value, key)) return false;
  // Moved back from the end: there are bytes again.
  if (status_ == StreamStatus::kAtEnd && sourceHasBytesAvailable()) {
    status_ = StreamStatus::kOpen;
    // Both are cleared so the end can be told again and a stale "end" bit is not delivered after
    // the new "bytes available".
    endOrErrorPosted_ = false;
    pending_ &= ~static_cast<unsigned>(kStreamEventEndEncountered);
    post(kStreamEventHasBytesAvailable);
  }
  return true;
}

void SourceInputStream::setDelegate(std::weak_ptr<InputStreamDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<InputStreamDelegate> SourceInputStream::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

bool SourceInputStream::scheduleInRunLoop(threads::RunLoop& loop, std::string_view mode) {
  std::lock_guard lock(mutex_);
  // The handler is made once, however often the stream is scheduled.
  if (!handlerSet_) {
    // The stream may be gone by the time the loop gets to its event.
    std::weak_ptr<InputStream> weak = weak_from_this();
    scheduling_.setHandler([weak] {
      // The cast holds because only this object installs the handler.
      if (auto self = std::static_pointer_cast<SourceInputStream>(weak.lock())) self->deliver();
    });
    handlerSet_ = true;
  }
  if (!scheduling_.schedule(loop, mode)) return false;
  // An open stream scheduled late starts its watch now; watchFd did nothing while unscheduled.
  if (status_ == StreamStatus::kOpen) watchFd();
  // Events posted before any scheduling are delivered now.
  if (pending_) scheduling_.signal();
  return true;
}

void SourceInputStream::removeFromRunLoop(threads::RunLoop& loop, std::string_view mode) {
  std::lock_guard lock(mutex_);
  scheduling_.unschedule(loop, mode);
}

// Called with the lock held.
void SourceInputStream::post(unsigned events) {
  // Events are bits, so the same event posted twice before delivery reaches the delegate once.
  pending_ |= events;
  scheduling_.signal();
}

// The end and an error are told once; called with the lock held.
void SourceInputStream::postOnce(unsigned event) {
  // End and error share one flag: after either one, the other is never told.
  if (endOrErrorPosted_) return;
  endOrErrorPosted_ = true;
  post(event);
}

// Called with the lock held: one "bytes available" per read, so a delegate
// that does not read is not called on every turn.
void SourceInputStream::watchFd() {
  const int fd = sourcePollableFd();
  if (fd < 0 || !scheduling_.isScheduled()) return;
  scheduling_.setFd(fd, threads::FdSource::kReadable);
}

// The loop's thread, from either source: the descriptor became readable
// (or hung up), or events were posted.
void SourceInputStream::deliver() {
  unsigned events;
  std::shared_ptr<InputStreamDelegate> target;
  {
    std::lock_guard lock(mutex_);
    // A ready descriptor's watch is turned off until the next read re-arms it.
    if (scheduling_.takeFdReady()) {
      scheduling_.setFd(sourcePollableFd(), 0);
      // Readiness of a descriptor that is no longer open is dropped.
      if (status_ == StreamStatus::kOpen) pending_ |= kStreamEventHasBytesAvailable;
    }
    events = pending_;
    pending_ = 0;
    // After close, the taken events are discarded and the delegate is not called.
    if (status_ == StreamStatus::kClosed) return;
    target = delegate_.lock();
  }
  if (!target) return;
  // In the order they happen to a stream.
  for (unsigned event : {kStreamEventOpenCompleted, kStreamEventHasBytesAvailable, kStreamEventErrorOccurred,
                         kStreamEventEndEncountered}) {
    if (!(events & event)) continue;
    if (streamStatus() == StreamStatus::kClosed) return;
    // Called without the lock, so the delegate may read or close from here; the status check above
    // stops later events once it has closed.
    target->streamHandleEvent(*this, static_cast<StreamEvent>(event));
  }
}

// ---- sources ------------------------------------------------------------------

namespace {

class DataInputStream final : public SourceInputStream {
 public:
  explicit DataInputStream(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  bool openSource() override { return true; }
  std::int64_t readSource(std::uint8_t* buffer, std::size_t maxLength) override {
    // At the end, count is 0, and read() reports the end.
    std::size_t count = std::min(maxLength, bytes_.size() - offset_);
    if (count > 0) std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return static_cast<std::int64_t>(count);
  }
  bool sourceHasBytesAvailable() const override { return offset_ < bytes_.size(); }
  void closeSource() override {}
  std::optional<base::Error> sourceError() const override { return std::nullopt; }
  base::Value sourceProperty(std::string_view key) const override {
    if (key != kStreamPropertyFileCurrentOffset) return {};
    return base::Value(static_cast<std::int64_t>(offset_));
  }
  bool setSourceProperty(const base::Value& value, std::string_view key) override {
    if (key != kStreamPropertyFileCurrentOffset || !value.isNumber() || value.integerValue() < 0) return false;
    // Clamped to the data's size: with 10 bytes, an offset of 25 becomes 10, which leaves no bytes
    // to read.
    offset_ = std::min(static_cast<std::size_t>(value.integerValue()), bytes_.size());
    return true;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

class FileInputStream final : public SourceInputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  ~FileInputStream() override {
    // The base destructor cannot reach this class's closeSource, so the descriptor is closed here,
    // after events are stopped.
    stopEvents();
    closeSource();
  }

 protected:
  bool openSource() override {
    if (fd_ >= 0) return true;
    // Never blocks: a FIFO without a writer opens at once.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = makePOSIXError(errno);
      return false;
    }
    struct stat info {};
    // Regular files are never polled. Pipes, sockets and devices are, and so is a file whose fstat
    // fails.
    pollable_ = ::fstat(fd_, &info) == 0 && !S_ISREG(info.st_mode);
    // An offset set before open only applies to seekable regular files.
    if (startOffset_ > 0 && !pollable_) ::lseek(fd_, static_cast<off_t>(startOffset_), SEEK_SET);
    return true;
  }
  std::int64_t readSource(std::uint8_t* buffer, std::size_t maxLength) override {
    if (fd_ < 0) {
      // Reading before open or after close fails with EBADF, unless an earlier error is already
      // recorded.
      if (!error_) error_ = makePOSIXError(EBADF);
      return -1;
    }
    while (true) {
      ssize_t n = ::read(fd_, buffer, maxLength);
      if (n >= 0) {
        // Remembered so sourceHasBytesAvailable stops answering yes.
        atEnd_ = n == 0;
        return n;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // A pull reader of a pipe waits as a blocking read would.
        pollfd wait{fd_, POLLIN, 0};
        ::poll(&wait, 1, -1);
        continue;
      }
      error_ = makePOSIXError(errno);
      return -1;
    }
  }
  bool sourceHasBytesAvailable() const override {
    if (fd_ < 0 || atEnd_) return false;
    // A regular file answers yes until a read returns 0, so the read after the last bytes is the
    // one that reports the end.
    if (!pollable_) return true;
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }
  void closeSource() override {
    if (fd_ >= 0) ::close(fd_);
    // Reset so a second close does nothing and later reads fail with EBADF.
    fd_ = -1;
  }
  std::optional<base::Error> sourceError() const override { return error_; }
  int sourcePollableFd() const override { return pollable_ ? fd_ : -1; }
  base::Value sourceProperty(std::string_view key) const override {
    if (key != kStreamPropertyFileCurrentOffset) return {};
    // Before open this is the stored start offset; for a descriptor that is polled it is always 0.
    if (fd_ < 0 || pollable_) return base::Value(static_cast<std::int64_t>(fd_ < 0 ? startOffset_ : 0));
    return base::Value(static_cast<std::int64_t>(::lseek(fd_, 0, SEEK_CUR)));
  }
  bool setSourceProperty(const base::Value& value, std::string_view key) override {
    // A descriptor that is polled cannot seek, so its offset is never set.
    if (key != kStreamPropertyFileCurrentOffset || !value.isNumber() || value.integerValue() < 0 || pollable_) return false;
    if (fd_ < 0) {
      // Kept until openSource seeks to it.
      startOffset_ = static_cast<std::uint64_t>(value.integerValue());
      return true;
    }
    if (::lseek(fd_, static_cast<off_t>(value.integerValue()), SEEK_SET) < 0) return false;
    // Cleared so bytes count as available again, which lets SourceInputStream::setProperty move
    // the stream out of kAtEnd.
    atEnd_ = false;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool pollable_ = false;
  bool atEnd_ = false;
  std::uint64_t startOffset_ = 0;
  std::optional<base::Error> error_;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::withData(std::string bytes) {
  return std::make_shared<DataInputStream>(std::move(bytes));
}

std::shared_ptr<InputStream> InputStream::withFile(std::string path) {
  // Nothing is opened here; open() opens the path.
  return std::make_shared<FileInputStream>(std::move(path));
}

}  // namespace platform::net
