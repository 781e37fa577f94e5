#pragma once

// Feeds arbitrary bytes to the engine's decompressor as a response body,
// whole and in pieces. Both ways must agree on the bytes and on whether the
// stream ended; a body that inflates must survive a compress round trip; a
// refusal must be the engine's decompression error (code 11). Shared by the
// libFuzzer target and the replay test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/nk_data_compressor.h"
#include "http/nk_data_decompressor.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// Small inputs reach every inflate path; expansion is bounded by zlib's
// ratio, so 16 KiB in stays below 16 MiB out.
inline constexpr std::size_t kMaxGzipFuzzInput = 16 * 1024;

inline void exerciseGzipBody(const std::uint8_t* data, std::size_t size) {
  using courier::http::NKDataCompressor;
  using courier::http::NKDataDecompressor;
  if (size > kMaxGzipFuzzInput) return;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  platform::base::Error wholeError;
  const std::optional<std::string> whole = NKDataDecompressor::uncompressData(body, &wholeError);
  if (!whole && size > 0) require(wholeError.code() == 11, "a refused body without the decompression error");

  // The same body as it might arrive from the network: in pieces whose size
  // the first byte picks.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 97;
  NKDataDecompressor streaming;
  require(!streaming.setupStream().has_value(), "the inflate stream does not start");
  std::string streamed;
  bool failed = false;
  for (std::size_t at = 0; at < size && !failed; at += piece) {
    platform::base::Error error;
    auto out = streaming.uncompressBytes(body.substr(at, std::min(piece, size - at)), &error);
    if (!out) {
      require(error.code() == 11, "a refused piece without the decompression error");
      failed = true;
    } else {
      streamed += *out;
    }
  }
  if (whole) {
    require(!failed && streaming.streamEnded(), "a body that inflates whole fails in pieces");
    require(streamed == *whole, "pieces inflate to other bytes than the whole body");
    platform::base::Error error;
    auto packed = NKDataCompressor::compressData(*whole, &error);
    if (!whole->empty()) {
      require(packed.has_value(), "inflated bytes do not compress");
      auto unpacked = NKDataDecompressor::uncompressData(*packed, &error);
      require(unpacked.has_value() && *unpacked == *whole, "the compress round trip changed the bytes");
    }
  } else if (!failed && size > 0) {
    require(!streaming.streamEnded(), "a body refused whole reached its end in pieces");
  }
  (void)streaming.closeStream();
}

}  // namespace courier::fuzz
