#pragma once

// The engine's body codec over NKDataCompressor and NKDataDecompressor:
// gzip-framed request bodies, response bodies inflated with the gzip or zlib
// header detected, files in 256 KiB chunks. The codec every request uses
// unless another is installed. Every operation: any thread (each inflater:
// one thread at a time).

#include <memory>
#include <optional>
#include <string>

#include "http/nk_data_decompressor.h"
#include "http/nk_request_extensions.h"

namespace courier::http {

// Inflates one response body; finish() says whether it was complete.
class NKGzipStreamInflater final : public NKStreamInflater {
 public:
  NKGzipStreamInflater();
  platform::base::ErrorOr<std::string> uncompressBytes(const std::uint8_t* bytes, std::size_t length) override;
  std::optional<platform::base::Error> finish() override;
  bool streamEnded() const { return decompressor_->streamEnded(); }

 private:
  std::unique_ptr<NKDataDecompressor> decompressor_;
};

class NKGzipBodyCodec final : public NKBodyCodec {
 public:
  platform::base::ErrorOr<std::string> compressData(const std::string& data) override;
  std::optional<platform::base::Error> compressFile(const std::string& from, const std::string& to) override;
  // A body that ends before its compressed stream does is an error.
  platform::base::ErrorOr<std::string> uncompressData(const std::string& data) override;
  std::optional<platform::base::Error> uncompressFile(const std::string& from, const std::string& to) override;
  std::unique_ptr<NKStreamInflater> makeInflater() override;
};

std::shared_ptr<NKBodyCodec> makeGzipBodyCodec();

}  // namespace courier::http
