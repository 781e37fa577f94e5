/*
 * Lists the discrete frame sizes a device offers and picks the one nearest a wanted size.
 * offeredFrameSizes asks for sizes by index until the driver refuses, answers with a non-discrete
 * type, or kMostSizes is reached. It keeps only even sizes within limits.
 */
#include "platform/device/v4l2_frame_sizes.h"

#include <linux/videodev2.h>

#include <cerrno>

namespace platform::device {
namespace {

// A driver that keeps answering is cut off here.
constexpr unsigned kMostSizes = 256;
constexpr std::uint32_t kLargestSide = 16384;

bool usable(std::uint32_t width, std::uint32_t height) {
  return width >= 2 && height >= 2 && width <= kLargestSide && height <= kLargestSide && width % 2 == 0 &&
         height % 2 == 0;
}

std::int64_t area(FrameSize size) { return std::int64_t(size.width) * size.height; }

}  // namespace

std::vector<FrameSize> offeredFrameSizes(const V4L2DeviceCalls& calls, int fd, std::uint32_t pixelFormat) {
  std::vector<FrameSize> sizes;
  for (unsigned index = 0; index < kMostSizes; ++index) {
    v4l2_frmsizeenum size{};
    size.index = index;
    size.pixel_format = pixelFormat;
    int result;
    do {
      result = calls.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size);
    } while (result == -1 && errno == EINTR);
    // Step-wise and continuous ranges answer at index 0 with another type, so such a device yields
    // an empty list.
    if (result != 0 || size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    if (usable(size.discrete.width, size.discrete.height)) {
      sizes.push_back({int(size.discrete.width), int(size.discrete.height)});
    }
  }
  return sizes;
}

std::optional<FrameSize> closestFrameSize(const std::vector<FrameSize>& offered, FrameSize wanted) {
  // With 320x240, 640x480 and 1280x720 offered, wanting 800x600 gives 1280x720, the only covering
  // size; wanting 1920x1080 also gives 1280x720, as the largest area below. Strict comparisons
  // keep the earlier of two equal areas.
  std::optional<FrameSize> above, below;
  for (const FrameSize& size : offered) {
    if (size.width >= wanted.width && size.height >= wanted.height) {
      if (!above || area(size) < area(*above)) above = size;
    } else if (!below || area(size) > area(*below)) {
      below = size;
    }
  }
  return above ? above : below;
}

}  // namespace platform::device
