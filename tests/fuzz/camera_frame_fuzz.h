#pragma once

// Feeds arbitrary bytes to the conversions of camera frames (YUYV, planar
// 4:2:0, Motion JPEG) at a size and row stride the input chooses, and scales
// what converts to the delivered size: a frame a camera sends is outside
// input. Shared by the libFuzzer target and the replay test.
//
// Input: byte 0 the format (modulo 3), bytes 1 and 2 half the width and the
// height (1..128 each), byte 3 the bytes added to each row; the rest is the
// frame.

#include <cstddef>
#include <cstdint>

#include "platform/device/pixel_buffer.h"
#include "platform/device/pixel_buffer_scaling.h"
#include "platform/device/v4l2_conversions.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline void exerciseCameraFrames(const std::uint8_t* data, std::size_t size) {
  using namespace platform::device;
  if (size < 4) return;
  const int width = 2 * (data[1] % 128 + 1), height = 2 * (data[2] % 128 + 1);
  const std::size_t padding = data[3];
  const std::uint8_t* frame = data + 4;
  const std::size_t length = size - 4;
  auto captured = PixelBuffer::createNV12(width, height);
  require(captured != nullptr, "no buffer for a camera-sized frame");
  bool converted = false;
  switch (data[0] % 3) {
    case 0:
      converted = convertYUYVToNV12(frame, length, std::size_t(width) * 2 + padding, *captured);
      break;
    case 1:
      converted = convertI420ToNV12(frame, length, std::size_t(width) + padding, *captured);
      break;
    default:
      converted = convertMJPEGToNV12(frame, length, *captured);
      break;
  }
  if (!converted) return;
  auto delivered = PixelBuffer::createNV12(64, 48);
  require(scaleNV12ToFill(*captured, *delivered), "a converted frame that does not scale");
}

}  // namespace courier::fuzz
