#include "http/nk_input_stream.h"

#include <algorithm>
#include <mutex>

#include "http/bandwidth_throttle.h"

namespace courier::http {

namespace {

// Makes the throttling decision one read at a time across all requests.
std::mutex& readLock() {
  static std::mutex lock;
  return lock;
}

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
  return std::make_shared<NKInputStream>(std::move(stream), std::move(throttlingStep));
}

NKInputStream::NKInputStream(std::shared_ptr<platform::net::InputStream> stream, ThrottlingStep throttlingStep)
    : stream_(std::move(stream)), throttlingStep_(std::move(throttlingStep)) {}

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
      if (allowed < maxLength) maxLength = static_cast<std::size_t>(std::max<std::uint64_t>(allowed, 1));
    }
    count = stream_->read(buffer, maxLength);
    if (count > 0) NKBandwidthThrottle::incrementBandwidthUsedInLastSecond(static_cast<std::uint64_t>(count));
  }
  // Outside the read lock: the step takes the request's and the pool's.
  if (throttled && throttlingStep_) throttlingStep_();
  return count;
}

bool NKInputStream::hasBytesAvailable() const { return stream_->hasBytesAvailable(); }

void NKInputStream::close() { stream_->close(); }

std::optional<platform::base::Error> NKInputStream::error() const { return stream_->error(); }

}  // namespace courier::http
