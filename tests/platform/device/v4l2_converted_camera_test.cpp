// A camera that offers neither YUYV nor Motion JPEG is read through the
// converting calls (libv4l2 on a real machine; here a stand-in table that
// plays a camera giving planar 4:2:0 at 640x480), and its frames arrive as
// '420v' with the picture intact.
#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/device/v4l2_conversions.h"
#include "platform/device/v4l2_frame_source.h"

namespace platform::device {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// What the stand-in camera saw; touched by the test thread and the source's.
struct Camera {
  std::mutex mutex;
  std::vector<std::uint32_t> directFormatsAsked, convertedFormatsAsked;
  int convertedOpens = 0;
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kWidth * kHeight * 3 / 2);
};
Camera* camera = nullptr;

std::uint8_t lumaAt(int x, int y) { return std::uint8_t(16 + (x + 3 * y) % 200); }

int answer(bool converting, unsigned long request, void* argument) {
  std::lock_guard lock(camera->mutex);
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(argument);
      caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* description = static_cast<v4l2_fmtdesc*>(argument);
      if (description->index > 0) break;
      // The camera's own format: raw Bayer. libv4l2 adds its converted ones.
      description->pixelformat = V4L2_PIX_FMT_SGRBG8;
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
      (converting ? camera->convertedFormatsAsked : camera->directFormatsAsked).push_back(pix.pixelformat);
      if (!converting) pix.pixelformat = V4L2_PIX_FMT_SGRBG8;  // all it has
      pix.width = kWidth;
      pix.height = kHeight;
      pix.bytesperline = pix.pixelformat == V4L2_PIX_FMT_YUV420 ? kWidth : kWidth * 2;
      return 0;
    }
    case VIDIOC_REQBUFS:
      if (!converting) break;
      static_cast<v4l2_requestbuffers*>(argument)->count = 1;
      return 0;
    case VIDIOC_QUERYBUF:
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->index = 0;
      buffer->length = buffer->bytesused = std::uint32_t(camera->frame.size());
      buffer->m.offset = 0;
      buffer->flags = 0;
      return 0;
    }
    case VIDIOC_QBUF:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
      return 0;
    default:
      break;
  }
  errno = EINVAL;
  return -1;
}

// A descriptor that always polls readable stands for the device.
int openCamera(const char*, int) { return ::eventfd(1, EFD_CLOEXEC); }

const V4L2DeviceCalls kDirect{
    openCamera, [](int fd) { return ::close(fd); },
    [](int, unsigned long request, void* argument) { return answer(false, request, argument); },
    [](void*, std::size_t, int, int, int, std::int64_t) -> void* { return MAP_FAILED; },
    [](void*, std::size_t) { return 0; }};

const V4L2DeviceCalls kConverting{
    [](const char* path, int flags) {
      {
        std::lock_guard lock(camera->mutex);
        ++camera->convertedOpens;
      }
      return openCamera(path, flags);
    },
    [](int fd) { return ::close(fd); },
    [](int, unsigned long request, void* argument) { return answer(true, request, argument); },
    [](void*, std::size_t, int, int, int, std::int64_t) -> void* { return camera->frame.data(); },
    [](void*, std::size_t) { return 0; }};

TEST(V4L2ConvertedCamera, ACameraWithoutYUYVOrMJPEGIsReadThroughTheConversion) {
  Camera standIn;
  camera = &standIn;
  // Planar 4:2:0: a luma ramp, Cb 90 and Cr 170 everywhere.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) standIn.frame[std::size_t(y * kWidth + x)] = lumaAt(x, y);
  }
  std::fill(standIn.frame.begin() + kWidth * kHeight, standIn.frame.begin() + kWidth * kHeight * 5 / 4, 90);
  std::fill(standIn.frame.begin() + kWidth * kHeight * 5 / 4, standIn.frame.end(), 170);

  V4L2FrameSource source("/dev/video-standin", kWidth, kHeight, kDirect, kConverting);
  std::mutex mutex;
  std::condition_variable arrived;
  std::shared_ptr<PixelBuffer> first;
  auto error = source.start({[&](std::shared_ptr<PixelBuffer> frame) {
                               std::lock_guard lock(mutex);
                               if (!first) first = std::move(frame);
                               arrived.notify_all();
                             },
                             nullptr});
  ASSERT_FALSE(error) << error->localizedFailureReason();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return first != nullptr; }));
  }
  source.stop();
  {
    std::lock_guard lock(standIn.mutex);
    EXPECT_EQ(standIn.convertedOpens, 1);
    EXPECT_EQ(standIn.convertedFormatsAsked, std::vector<std::uint32_t>{V4L2_PIX_FMT_YUV420});
    for (auto format : standIn.directFormatsAsked) EXPECT_NE(format, V4L2_PIX_FMT_YUV420);
  }
  ASSERT_EQ(first->width(), kWidth);
  first->lockBaseAddress(kPixelBufferLockReadOnly);
  const std::uint8_t* luma = first->baseAddressOfPlane(0);
  const std::uint8_t* chroma = first->baseAddressOfPlane(1);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{17, 301}, std::pair{639, 479}}) {
    EXPECT_EQ(luma[std::size_t(y) * first->bytesPerRowOfPlane(0) + std::size_t(x)], lumaAt(x, y));
  }
  const std::uint8_t* lastChroma = chroma + std::size_t(kHeight / 2 - 1) * first->bytesPerRowOfPlane(1);
  EXPECT_EQ(lastChroma[kWidth - 2], 90);
  EXPECT_EQ(lastChroma[kWidth - 1], 170);
  first->unlockBaseAddress(kPixelBufferLockReadOnly);
  camera = nullptr;
}

TEST(V4L2Conversions, ShortOrOddPlanarFramesAreRefused) {
  auto buffer = PixelBuffer::createNV12(64, 48);
  std::vector<std::uint8_t> frame(64 * 48 * 3 / 2, 100);
  EXPECT_TRUE(convertI420ToNV12(frame.data(), frame.size(), 64, *buffer));
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size() - 1, 64, *buffer));
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size(), 63, *buffer));   // narrower than the picture
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size(), 128, *buffer));  // rows past the data
  EXPECT_FALSE(convertI420ToNV12(nullptr, frame.size(), 64, *buffer));
  auto odd = PixelBuffer::createNV12(63, 48);
  ASSERT_TRUE(odd);
  EXPECT_FALSE(convertI420ToNV12(frame.data(), frame.size(), 64, *odd));
}

}  // namespace
}  // namespace platform::device
