// A stand-in V4L2 camera, played through the device-call tables of a
// V4L2FrameSource: a direct table with the camera's own formats and sizes,
// and a converting one that adds planar 4:2:0 at the same sizes when the
// camera has a format libv4l2 converts, as libv4l2 does. Frames are pictures
// the test draws, at the size the source set. One camera at a time; set
// `camera` before the source starts.
#pragma once

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/device/pixel_buffer.h"
#include "platform/device/v4l2_device_calls.h"
#include "platform/device/v4l2_frame_sizes.h"

namespace platform::device::standin {

struct Camera {
  // What the camera offers.
  std::vector<std::uint32_t> formats;
  std::vector<FrameSize> sizes;
  // The frame for the format and size set (bytes as the camera sends them).
  std::function<std::vector<std::uint8_t>(std::uint32_t format, FrameSize size)> draw;
  // Frames sent once each, in turn, before the drawn one (damaged ones, say).
  std::vector<std::vector<std::uint8_t>> sentFirst;

  // What the source did; touched by the test thread and the source's.
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, FrameSize>> directFormatsSet, convertedFormatsSet;
  int convertedOpens = 0;
  std::vector<std::uint8_t> frame;
  std::size_t sent = 0;
  std::vector<std::uint8_t> mapped;  // the one buffer, room for the largest frame
};

// The camera the tables play; one at a time.
inline Camera* camera = nullptr;

inline bool offers(const std::vector<std::uint32_t>& formats, std::uint32_t format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Some of the formats libv4l2 converts to planar 4:2:0 (not H.264).
inline bool libv4l2Converts(std::uint32_t format) {
  for (std::uint32_t converted : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG,
                                  V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_SBGGR8,
                                  V4L2_PIX_FMT_SGBRG8, V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SRGGB8}) {
    if (format == converted) return true;
  }
  return false;
}

inline int answer(bool converting, unsigned long request, void* argument) {
  std::lock_guard lock(camera->mutex);
  std::vector<std::uint32_t> formats = camera->formats;
  if (converting && std::any_of(formats.begin(), formats.end(), libv4l2Converts)) {
    formats.push_back(V4L2_PIX_FMT_YUV420);
  }
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* caps = static_cast<v4l2_capability*>(argument);
      caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* description = static_cast<v4l2_fmtdesc*>(argument);
      if (description->index >= formats.size()) break;
      description->pixelformat = formats[description->index];
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* size = static_cast<v4l2_frmsizeenum*>(argument);
      if (!offers(formats, size->pixel_format) || size->index >= camera->sizes.size()) break;
      size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size->discrete.width = std::uint32_t(camera->sizes[size->index].width);
      size->discrete.height = std::uint32_t(camera->sizes[size->index].height);
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
      // A driver grants a format it has and the nearest size it has.
      if (!offers(formats, pix.pixelformat)) pix.pixelformat = formats.front();
      FrameSize granted = camera->sizes.front();
      for (const FrameSize& size : camera->sizes) {
        if (size == FrameSize{int(pix.width), int(pix.height)}) granted = size;
      }
      pix.width = std::uint32_t(granted.width);
      pix.height = std::uint32_t(granted.height);
      pix.bytesperline = std::uint32_t(pix.pixelformat == V4L2_PIX_FMT_YUV420 ? granted.width : granted.width * 2);
      (converting ? camera->convertedFormatsSet : camera->directFormatsSet).push_back({pix.pixelformat, granted});
      camera->frame = camera->draw(pix.pixelformat, granted);
      std::size_t largest = camera->frame.size();
      for (const auto& frame : camera->sentFirst) largest = std::max(largest, frame.size());
      camera->mapped.assign(largest, 0);
      return 0;
    }
    case VIDIOC_REQBUFS:
      static_cast<v4l2_requestbuffers*>(argument)->count = 1;
      return 0;
    case VIDIOC_QUERYBUF:
    case VIDIOC_DQBUF: {
      auto* buffer = static_cast<v4l2_buffer*>(argument);
      buffer->index = 0;
      buffer->length = std::uint32_t(camera->mapped.size());
      buffer->m.offset = 0;
      buffer->flags = 0;
      if (request == VIDIOC_DQBUF) {
        const bool first = camera->sent < camera->sentFirst.size();
        const auto& frame = first ? camera->sentFirst[camera->sent++] : camera->frame;
        std::copy(frame.begin(), frame.end(), camera->mapped.begin());
        buffer->bytesused = std::uint32_t(frame.size());
      }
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

// A '420v' picture as a YUYV camera sends it (each chroma sample on both of
// its rows), rows tightly packed.
inline std::vector<std::uint8_t> yuyvOf(PixelBuffer& picture) {
  const auto width = std::size_t(picture.width()), height = std::size_t(picture.height());
  std::vector<std::uint8_t> frame(width * height * 2);
  picture.lockBaseAddress(kPixelBufferLockReadOnly);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* luma = picture.baseAddressOfPlane(0) + y * picture.bytesPerRowOfPlane(0);
    const std::uint8_t* chroma = picture.baseAddressOfPlane(1) + y / 2 * picture.bytesPerRowOfPlane(1);
    for (std::size_t x = 0; x < width; ++x) {
      frame[(y * width + x) * 2] = luma[x];
      frame[(y * width + x) * 2 + 1] = chroma[x];  // Cb at even x, Cr at odd, as in NV12
    }
  }
  picture.unlockBaseAddress(kPixelBufferLockReadOnly);
  return frame;
}

// A descriptor that always polls readable stands for the device.
inline int openCamera(const char*, int) { return ::eventfd(1, EFD_CLOEXEC); }

inline void* mapFrame(void*, std::size_t, int, int, int, std::int64_t) {
  std::lock_guard lock(camera->mutex);
  return camera->mapped.data();
}

inline const V4L2DeviceCalls kDirect{
    openCamera, [](int fd) { return ::close(fd); },
    [](int, unsigned long request, void* argument) { return answer(false, request, argument); }, mapFrame,
    [](void*, std::size_t) { return 0; }};

inline const V4L2DeviceCalls kConverting{
    [](const char* path, int flags) {
      {
        std::lock_guard lock(camera->mutex);
        ++camera->convertedOpens;
      }
      return openCamera(path, flags);
    },
    [](int fd) { return ::close(fd); },
    [](int, unsigned long request, void* argument) { return answer(true, request, argument); }, mapFrame,
    [](void*, std::size_t) { return 0; }};

}  // namespace platform::device::standin
