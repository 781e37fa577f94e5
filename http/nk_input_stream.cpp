/*
 * Wraps a platform input stream so that each body read passes the shared bandwidth throttle.
 * read() takes a process-wide lock, shortens the read to the throttle's allowance, meters the
 * bytes, then runs the owning request's throttling step outside that lock. Other stream calls
 * forward to the wrapped stream. As the wrapped stream's delegate, the wrapper relays its events
 * to a low-level client (a callback with a retained context) and to a set delegate, both guarded
 * by clientMutex_. Only initWithInputStream creates instances: it first places the wrapper in a
 * shared_ptr, then registers it as delegate.
 */
#include "http/nk_input_stream.h"

#include <algorithm>
#include <mutex>

#include "http/bandwidth_throttle.h"

namespace courier::http {

using platform::net::StreamEvent;

namespace {

// Makes the throttling decision one read at a time across all requests.
std::mutex& readLock() {
  // A function-local static is built once on first use, even with threads racing, and is shared by
  // every NKInputStream.
  static std::mutex lock;
  return lock;
}

// The events a client can hear; "can accept bytes" never concerns a body.
constexpr unsigned kClientEvents = platform::net::kStreamEventOpenCompleted |
                                   platform::net::kStreamEventHasBytesAvailable |
                                   platform::net::kStreamEventErrorOccurred | platform::net::kStreamEventEndEncountered;

}  // namespace

std::shared_ptr<NKInputStream> NKInputStream::inputStreamWithFileAtPath(const std::string& path,
                                                                        ThrottlingStep throttlingStep) {
  return initWithInputStream(platform::net::InputStream::withFile(path), std::move(throttlingStep));
}

std::shared_ptr<NKInputStream> NKInputStream::inputStreamWithData(std::string data, ThrottlingStep throttlingStep) {
  return initWithInputStream(platform::net::InputStream::withData(std::move(data)), std::move(throttlingStep));
}

std::shared_ptr<NKInputStream> NKInputStream::initWithInputStream(std::shared_ptr<platform::net::InputStream> stream,
                                                                  ThrottlingStep throttlingStep) {
  // Key is private, so only these creation functions can call the public constructor through
  // make_shared.
  auto wrapper = std::make_shared<NKInputStream>(Key(), std::move(stream), std::move(throttlingStep));
  // Registered after make_shared, so the wrapper is shared-owned before the stream can reach it.
  wrapper->stream_->setDelegate(std::static_pointer_cast<platform::net::InputStreamDelegate>(wrapper));
  return wrapper;
}

NKInputStream::NKInputStream(Key, std::shared_ptr<platform::net::InputStream> stream, ThrottlingStep throttlingStep)
    : stream_(std::move(stream)), throttlingStep_(std::move(throttlingStep)) {}

NKInputStream::~NKInputStream() {
  // The client is taken under the mutex, but release runs outside it. takeClient answers an empty
  // context when no callback is held, so release fires only for a kept client.
  NKStreamClientContext kept;
  {
    std::lock_guard lock(clientMutex_);
    kept = takeClient();
  }
  if (kept.release && kept.info) kept.release(kept.info);
}

bool NKInputStream::open() { return stream_->open(); }

std::int64_t NKInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
  bool throttled = false;
  std::int64_t count;
  {
    // The allowance is taken and spent in one step, so that two bodies
    // never both spend what is left.
    std::lock_guard lock(readLock());
    if (NKBandwidthThrottle::isBandwidthThrottled()) {
      throttled = true;
      std::uint64_t allowed = NKBandwidthThrottle::maxUploadReadLength();
      // Shortened only when the allowance is below the request, and never below 1 byte. With
      // maxLength 4096: allowed 0 gives 1, allowed 1000 gives 1000, allowed 8000 keeps 4096.
      if (allowed < maxLength) maxLength = static_cast<std::size_t>(std::max<std::uint64_t>(allowed, 1));
    }
    count = stream_->read(buffer, maxLength);
    // Zero or negative counts add nothing to the meter.
    if (count > 0) NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(static_cast<std::uint64_t>(count));
  }
  // Outside the read lock: the step takes the request's and the pool's.
  if (throttled && throttlingStep_) throttlingStep_();
  // The step runs only after a throttled read, and only if the request supplied one.
  return count;
}

bool NKInputStream::hasBytesAvailable() const { return stream_->hasBytesAvailable(); }

void NKInputStream::close() { stream_->close(); }

std::optional<platform::base::Error> NKInputStream::error() const { return stream_->error(); }

platform::net::StreamStatus NKInputStream::streamStatus() const { return stream_->streamStatus(); }

// Every read must pass the meter and the throttle.
bool NKInputStream::getBuffer(const std::uint8_t** /*buffer*/, std::size_t* /*length*/) { return false; }

platform::base::Value NKInputStream::propertyForKey(std::string_view key) const { return stream_->propertyForKey(key); }

bool NKInputStream::setProperty(const platform::base::Value& value, std::string_view key) {
  return stream_->setProperty(value, key);
}

bool NKInputStream::scheduleInRunLoop(platform::threads::RunLoop& loop, std::string_view mode) {
  return stream_->scheduleInRunLoop(loop, mode);
}

void NKInputStream::removeFromRunLoop(platform::threads::RunLoop& loop, std::string_view mode) {
  stream_->removeFromRunLoop(loop, mode);
}

void NKInputStream::setDelegate(std::weak_ptr<platform::net::InputStreamDelegate> delegate) {
  std::lock_guard lock(clientMutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<platform::net::InputStreamDelegate> NKInputStream::delegate() const {
  {
    std::lock_guard lock(clientMutex_);
    // Locked in its own scope, so the fallback below runs without clientMutex_.
    if (auto chosen = delegate_.lock()) return chosen;
  }
  // With no live delegate, the answer is this stream. shared_from_this needs shared ownership,
  // which the creation functions guarantee; the casts drop the const that this method's this
  // pointer carries.
  return std::const_pointer_cast<NKInputStream>(
      std::static_pointer_cast<const NKInputStream>(shared_from_this()));
}

void NKInputStream::scheduleInCFRunLoop(platform::threads::RunLoop& loop, std::string_view mode) {
  stream_->scheduleInRunLoop(loop, mode);
}

void NKInputStream::unscheduleFromCFRunLoop(platform::threads::RunLoop& loop, std::string_view mode) {
  stream_->removeFromRunLoop(loop, mode);
}

// Clears every client field. The context is handed back only when a callback was held, so clearing
// twice releases once.
NKStreamClientContext NKInputStream::takeClient() {
  NKStreamClientContext kept = copiedContext_;
  if (!copiedCallback_) kept = {};  // nothing held: nothing to release
  copiedCallback_ = nullptr;
  copiedContext_ = {};
  requestedEvents_ = 0;
  return kept;
}

bool NKInputStream::setCFClientFlags(unsigned flags, NKStreamClientCallback callback,
                                     const NKStreamClientContext* context) {
  NKStreamClientContext previous;
  NKStreamClientContext taken;
  {
    std::lock_guard lock(clientMutex_);
    // The old client is always taken first. A null callback therefore clears it, and a null
    // context leaves the new context empty, so nothing is retained.
    previous = takeClient();
    if (callback) {
      requestedEvents_ = flags;
      copiedCallback_ = callback;
      if (context) copiedContext_ = *context;
      taken = copiedContext_;
    }
  }
  // Retain before release: the same info handed over again must survive.
  if (taken.retain && taken.info) taken.retain(taken.info);
  if (previous.release && previous.info) previous.release(previous.info);
  return true;
}

void NKInputStream::streamHandleEvent(platform::net::InputStream& /*stream*/, StreamEvent event) {
  NKStreamClientCallback callback = nullptr;
  void* info = nullptr;
  std::shared_ptr<platform::net::InputStreamDelegate> chosen;
  {
    std::lock_guard lock(clientMutex_);
    // The callback hears an event only when it is a client event that was also requested: flags
    // with only bytes-available never pass end-encountered. The delegate hears every event.
    if ((event & kClientEvents) && (requestedEvents_ & event)) {
      callback = copiedCallback_;
      info = copiedContext_.info;
    }
    chosen = delegate_.lock();
  }
  // Both calls run on copies made under the lock, so a callback may itself change the client or
  // the delegate.
  if (callback) callback(*this, event, info);
  // Skipped when the delegate is this stream, which would otherwise call itself without end.
  if (chosen && chosen.get() != static_cast<platform::net::InputStreamDelegate*>(this)) {
    chosen->streamHandleEvent(*this, event);
  }
}

}  // namespace courier::http
