#pragma once

// Feeds arbitrary bytes, as the frames of one stream, to the decoder of
// compressed camera streams (H.264 or HEVC) at a size the input chooses, and
// scales what decodes to the delivered size: a frame a camera sends is
// outside input, and the decoder carries state from frame to frame. Shared
// by the libFuzzer target and the replay test.
//
// Input: bytes 0 and 1 half the width and the height (1..128 each, from
// their low seven bits; the top bit of byte 0 chooses HEVC); the rest is the
// stream's frames, each ended by "NEXT" (the last by the end).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/device/capture_stream_decoder.h"
#include "platform/device/pixel_buffer.h"
#include "platform/device/pixel_buffer_scaling.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseH264Frames(const std::uint8_t* data, std::size_t size) {
  using namespace platform::device;
  if (size < 2) return;
  const int width = 2 * (data[0] % 128 + 1), height = 2 * (data[1] % 128 + 1);
  const CaptureCodec codec = (data[0] & 0x80) ? CaptureCodec::HEVC : CaptureCodec::H264;
  CaptureStreamDecoder decoder(codec, {width, height});
  require(decoder.isOpen(), "no decoder for the camera's stream");
  auto captured = PixelBuffer::createNV12(width, height);
  auto delivered = PixelBuffer::createNV12(64, 48);
  require(captured != nullptr && delivered != nullptr, "no buffer for a camera-sized frame");
  constexpr std::string_view kEnd = "NEXT";
  const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t at = 0;
  for (int frames = 0; frames < 16 && at <= stream.size(); ++frames) {
    const std::size_t end = std::min(stream.find(kEnd, at), stream.size());
    const auto* frame = reinterpret_cast<const std::uint8_t*>(stream.data() + at);
    if (decoder.decode(frame, end - at, *captured)) {
      require(scaleNV12ToFill(*captured, *delivered), "a decoded frame that does not scale");
    }
    at = end + kEnd.size();
  }
}

}  // namespace courier::fuzz
