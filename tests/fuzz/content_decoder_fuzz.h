#pragma once

// Feeds arbitrary bytes to the URL connection's content decoder as a gzip or
// deflate body (the first byte picks which, and the size of the pieces the
// body arrives in), whole and in pieces. Both ways must agree on the bytes,
// on whether the body is refused and on whether the stream ended; no piece
// handed out may be empty or larger than the decoder's piece size, and
// nothing past the cap may come out. Shared by the libFuzzer target and the
// replay test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/content_decoder.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// zlib expands at most about a thousand times: a few KiB in reach the cap.
inline constexpr std::size_t kMaxContentDecoderFuzzInput = 16 * 1024;
inline constexpr std::size_t kContentDecoderFuzzCap = 256 * 1024;

namespace content_decoder_detail {

struct Outcome {
  bool ok = true;
  bool finished = false;
  std::string bytes;
};

inline Outcome decodeInPieces(bool deflate, std::string_view body, std::size_t piece) {
  using platform::net::ContentDecoder;
  auto decoder = ContentDecoder::forEncoding(deflate ? "deflate" : "gzip", kContentDecoderFuzzCap);
  require(decoder != nullptr, "no decoder for gzip or deflate");
  Outcome outcome;
  const auto sink = [&](std::string_view out) {
    require(!out.empty() && out.size() <= ContentDecoder::kPieceBytes, "an inflated piece empty or too large");
    outcome.bytes.append(out);
    require(outcome.bytes.size() <= kContentDecoderFuzzCap, "more came out than the cap");
    return true;
  };
  for (std::size_t at = 0; at < body.size() && outcome.ok; at += piece) {
    const auto status = decoder->decode(body.substr(at, std::min(piece, body.size() - at)), sink);
    require(status != ContentDecoder::Status::kStopped, "the decoder stopped a reader that did not ask");
    outcome.ok = status == ContentDecoder::Status::kOk;
  }
  outcome.finished = decoder->finished();
  if (!outcome.ok) require(!outcome.finished, "a refused body counts as finished");
  return outcome;
}

}  // namespace content_decoder_detail

inline void exerciseContentDecoder(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxContentDecoderFuzzInput) return;
  const bool deflate = (data[0] & 1) != 0;
  const std::size_t piece = 1 + (data[0] >> 1) % 97;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = content_decoder_detail::decodeInPieces(deflate, body, body.size() + 1);
  const auto pieces = content_decoder_detail::decodeInPieces(deflate, body, piece);
  require(whole.ok == pieces.ok, "whole and piecewise decoding disagree on refusing the body");
  require(whole.finished == pieces.finished, "whole and piecewise decoding disagree on the end of the stream");
  if (whole.ok) require(whole.bytes == pieces.bytes, "whole and piecewise decoding give other bytes");
}

}  // namespace courier::fuzz
