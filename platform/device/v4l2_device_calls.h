// The calls a V4L2 frame source makes on its device, as a table: straight
// to the kernel, or through libv4l2, which offers formats the camera lacks
// and converts its frames to them. Tests put tables of their own in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::device {

struct V4L2DeviceCalls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  void* (*mmap)(void* start, std::size_t length, int protection, int flags, int fd, std::int64_t offset);
  int (*munmap)(void* start, std::size_t length);
};

const V4L2DeviceCalls& directDeviceCalls();
const V4L2DeviceCalls& convertingDeviceCalls();

}  // namespace platform::device
