#pragma once

// Plug points of the request for what lives beside the core: progress
// reporting and bandwidth throttling (one NKTransferMonitor for the process)
// and body compression (one NKBodyCodec for the process). The defaults are
// the engine's own (NKProgressMonitor, NKGzipBodyCodec); another is
// installed with NKHTTPRequest::setTransferMonitor() / setBodyCodec(), and
// installing none brings the default back.
//
// Thread affinity: the request calls every operation on its own thread (the
// network thread, or the caller's thread of a synchronous request) while it
// holds its cancelledLock; implementations deliver to listeners on the main
// thread themselves and must not block on the main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/net/input_stream.h"
#include "platform/threads/clock.h"

namespace courier::http {

class NKHTTPRequest;

class NKTransferMonitor {
 public:
  virtual ~NKTransferMonitor() = default;

  // ---- progress ----
  // The total to send or receive grew (negative: shrank).
  virtual void incrementUploadSizeBy(NKHTTPRequest& /*request*/, std::int64_t /*amount*/) {}
  virtual void incrementDownloadSizeBy(NKHTTPRequest& /*request*/, std::int64_t /*amount*/) {}
  // A new attempt starts after bytes were sent in an abandoned one.
  virtual void removeUploadProgressSoFar(NKHTTPRequest& /*request*/) {}
  // An attempt's stream is open: add its upload size and report 0 (skipped
  // for HEAD requests made on behalf of another).
  virtual void attemptStarted(NKHTTPRequest& /*request*/) {}
  // Response headers were read: add the expected download size. Called
  // when a length came (the core has set contentLength), or when none came
  // and a download measured in bytes just became one unit (the core has
  // switched showAccurateProgress off); never for a download measured in
  // units from the start. `receiving` is the request whose totals grow (the
  // main request of a HEAD request).
  virtual void responseLengthKnown(NKHTTPRequest& /*request*/, NKHTTPRequest& /*receiving*/,
                                   bool /*hadContentLength*/) {}
  // Bytes moved (or the attempt ended): report upload and download progress.
  virtual void updateProgressIndicators(NKHTTPRequest& /*request*/) {}

  // ---- bandwidth throttling ----
  virtual bool isBandwidthThrottled() { return false; }
  // Every body byte read and every measured upload byte.
  virtual void incrementBandwidthUsedInLastSecond(std::uint64_t /*bytes*/) {}
  // Advances the one-second window; run by every request's throttling step.
  virtual void measureBandwidthUsage() {}
  // Until then throttled streams stay detached from the run loop.
  virtual std::optional<platform::threads::ClockTime> throttleWakeUpTime() { return std::nullopt; }
  // How much one read may take now, given the size the core chose.
  virtual std::uint64_t throttledReadSize(std::uint64_t size) { return size; }
  // The stream a request body is sent from; a throttling stream may wrap it
  // and run the request's performThrottlingForBodyStream() as it is read.
  virtual std::shared_ptr<platform::net::InputStream> bodyStreamForRequest(
      std::shared_ptr<platform::net::InputStream> stream, NKHTTPRequest& /*request*/) {
    return stream;
  }
};

// Inflates one response body chunk by chunk (gzip or zlib framing detected).
class NKStreamInflater {
 public:
  virtual ~NKStreamInflater() = default;
  virtual platform::base::ErrorOr<std::string> uncompressBytes(const std::uint8_t* bytes, std::size_t length) = 0;
  // Called once the body has ended: the code-11 error when the compressed
  // stream stopped short of its end (a truncated body), else nothing.
  virtual std::optional<platform::base::Error> finish() { return std::nullopt; }
};

// Compression of request bodies and inflation of responses. Errors are in
// the engine's domain with code 11.
class NKBodyCodec {
 public:
  virtual ~NKBodyCodec() = default;
  virtual platform::base::ErrorOr<std::string> compressData(const std::string& data) = 0;
  virtual std::optional<platform::base::Error> compressFile(const std::string& from, const std::string& to) = 0;
  virtual platform::base::ErrorOr<std::string> uncompressData(const std::string& data) = 0;
  virtual std::optional<platform::base::Error> uncompressFile(const std::string& from, const std::string& to) = 0;
  virtual std::unique_ptr<NKStreamInflater> makeInflater() = 0;
};

}  // namespace courier::http
