/*
 * Provides the two V4L2DeviceCalls tables: one forwards to the plain system calls, the other to
 * libv4l2's equivalents. Each table is a function-local static, built once on first use and
 * returned by reference for the rest of the program. The lambdas capture nothing, so they convert
 * to the table's plain function pointers.
 */
#include "platform/device/v4l2_device_calls.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::device {

const V4L2DeviceCalls& directDeviceCalls() {
  static const V4L2DeviceCalls calls{
      [](const char* path, int flags) { return ::open(path, flags); },
      [](int fd) { return ::close(fd); },
      [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); },
      [](void* start, std::size_t length, int protection, int flags, int fd, std::int64_t offset) {
        // The kernel mmap takes off_t, so the table's 64-bit offset is converted here; v4l2_mmap
        // takes it as it is.
        return ::mmap(start, length, protection, flags, fd, static_cast<off_t>(offset));
      },
      [](void* start, std::size_t length) { return ::munmap(start, length); }};
  return calls;
}

const V4L2DeviceCalls& convertingDeviceCalls() {
  static const V4L2DeviceCalls calls{
      [](const char* path, int flags) { return v4l2_open(path, flags); },
      [](int fd) { return v4l2_close(fd); },
      [](int fd, unsigned long request, void* argument) { return v4l2_ioctl(fd, request, argument); },
      [](void* start, std::size_t length, int protection, int flags, int fd, std::int64_t offset) {
        return v4l2_mmap(start, length, protection, flags, fd, offset);
      },
      [](void* start, std::size_t length) { return v4l2_munmap(start, length); }};
  return calls;
}

}  // namespace platform::device
