#pragma once

// The body stream a request hands to its read stream: wraps a plain input
// stream over the body bytes or the body file, counts every byte read into
// the engine's bandwidth meter and, while the throttle is in force, shortens
// each read to what the per-second budget allows (at least 1 byte) and then
// lets the owning request run its throttling step, which detaches its
// stream once the budget is spent, until it renews.
//
// Called on the thread that drives the request's read stream (the network
// thread, or a synchronous request's thread). Reads go straight into the
// caller's buffer. Not copyable.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/input_stream.h"

namespace courier::http {

class NKInputStream : public platform::net::InputStream {
 public:
  // The owning request's throttling step; may be empty.
  using ThrottlingStep = std::function<void()>;

  // Over a file or bytes in memory; `throttlingStep` runs before each
  // throttled read (the owning request's throttling step).
  static std::shared_ptr<NKInputStream> inputStreamWithFileAtPath(const std::string& path,
                                                                  ThrottlingStep throttlingStep = {});
  static std::shared_ptr<NKInputStream> inputStreamWithData(std::string data, ThrottlingStep throttlingStep = {});

  // Wraps `stream`; `throttlingStep` runs before each throttled read.
  static std::shared_ptr<NKInputStream> initWithInputStream(std::shared_ptr<platform::net::InputStream> stream,
                                                            ThrottlingStep throttlingStep = {});

  explicit NKInputStream(std::shared_ptr<platform::net::InputStream> stream, ThrottlingStep throttlingStep = {});

  bool open() override;
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override;
  bool hasBytesAvailable() const override;
  void close() override;
  std::optional<platform::base::Error> error() const override;

  const std::shared_ptr<platform::net::InputStream>& stream() const { return stream_; }

 private:
  std::shared_ptr<platform::net::InputStream> stream_;
  ThrottlingStep throttlingStep_;
};

}  // namespace courier::http
