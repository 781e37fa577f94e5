// The frame size a V4L2 camera is read at. A camera that does not offer the
// size the capture session delivers is read at the offered size closest
// above it (or else below), and its frames cropped and scaled to it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/device/v4l2_device_calls.h"

namespace platform::device {

struct FrameSize {
  int width = 0;
  int height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The discrete sizes the device offers in `pixelFormat`, even sizes in
// 2..16384 only (what the frame conversions take); empty when the device
// lists none (or only step-wise ranges, which take any size asked for).
std::vector<FrameSize> offeredFrameSizes(const V4L2DeviceCalls& calls, int fd, std::uint32_t pixelFormat);

// `wanted` when offered; else the smallest offered size that covers it
// (both sides at least as large), else the largest offered. Ties keep the
// earlier size. nullopt when nothing is offered.
std::optional<FrameSize> closestFrameSize(const std::vector<FrameSize>& offered, FrameSize wanted);

}  // namespace platform::device
