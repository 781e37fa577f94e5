/*
 * Adapts the gzip compressor and decompressor to the engine's codec interface, turning their
 * error-out parameters into ErrorOr results or optional errors. A stream inflater wraps one
 * decompressor per response body and reports at finish() whether the compressed stream reached its
 * end. The whole-buffer helpers treat an empty input as an empty result.
 */
#include "http/nk_gzip_body_codec.h"

#include <zlib.h>

#include "http/nk_data_compressor.h"

namespace courier::http {

using platform::base::Error;
using platform::base::ErrorOr;

NKGzipStreamInflater::NKGzipStreamInflater() : decompressor_(NKDataDecompressor::decompressor()) {}

ErrorOr<std::string> NKGzipStreamInflater::uncompressBytes(const std::uint8_t* bytes, std::size_t length) {
  // Empty input returns an empty string without calling the decompressor.
  if (length == 0) return std::string();
  Error error;
  auto output = decompressor_->uncompressBytes(bytes, length, &error);
  if (!output) return error;
  return std::move(*output);
}

std::optional<Error> NKGzipStreamInflater::finish() {
  // A body that stopped before the compressed stream's end yields an error with zlib's Z_BUF_ERROR
  // code.
  if (decompressor_->streamEnded()) return std::nullopt;
  return NKDataDecompressor::inflateErrorWithCode(Z_BUF_ERROR);
}

ErrorOr<std::string> NKGzipBodyCodec::compressData(const std::string& data) {
  Error error;
  auto output = NKDataCompressor::compressData(data, &error);
  if (!output) {
    // A failure on empty input counts as an empty result, not an error.
    if (data.empty()) return std::string();
    return error;
  }
  return std::move(*output);
}

std::optional<Error> NKGzipBodyCodec::compressFile(const std::string& from, const std::string& to) {
  Error error;
  if (NKDataCompressor::compressDataFromFile(from, to, &error)) return std::nullopt;
  return error;
}

ErrorOr<std::string> NKGzipBodyCodec::uncompressData(const std::string& data) {
  Error error;
  auto output = NKDataDecompressor::uncompressData(data, &error);
  if (!output) {
    // A failure on empty input counts as an empty result, not an error.
    if (data.empty()) return std::string();
    return error;
  }
  return std::move(*output);
}

std::optional<Error> NKGzipBodyCodec::uncompressFile(const std::string& from, const std::string& to) {
  Error error;
  if (NKDataDecompressor::uncompressDataFromFile(from, to, &error)) return std::nullopt;
  return error;
}

std::unique_ptr<NKStreamInflater> NKGzipBodyCodec::makeInflater() { return std::make_unique<NKGzipStreamInflater>(); }

// Each call returns a new codec instance.
std::shared_ptr<NKBodyCodec> makeGzipBodyCodec() { return std::make_shared<NKGzipBodyCodec>(); }

}  // namespace courier::http
