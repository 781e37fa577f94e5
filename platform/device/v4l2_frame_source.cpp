/*
 * Streams frames from a V4L2 camera as NV12 pixel buffers. start() opens the device under mutex_.
 * chooseFormat picks a format and size in a fixed order: YUYV or Motion JPEG directly, then planar
 * 4:2:0 through libv4l2, then H.264 or HEVC directly. start() then maps and queues the driver's
 * buffers, starts streaming, creates an eventfd and launches run() on its own thread. That thread
 * polls the device and the eventfd, dequeues each filled buffer, converts it (decoding or scaling
 * as needed) into a new buffer, requeues the buffer and passes the frame on. stop() writes to the
 * eventfd to end the loop, then joins the thread and closes the device. Torch and focus controls
 * act on the open descriptor under the same mutex.
 */
#include "platform/device/v4l2_frame_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/device/capture_stream_decoder.h"
#include "platform/device/pixel_buffer_scaling.h"
#include "platform/device/v4l2_conversions.h"

namespace platform::device {

namespace {

// This is the count requested; the driver may grant a different number.
constexpr unsigned kBufferCount = 4;
// A camera that sends nothing for this long has stopped.
constexpr int kFrameTimeoutMs = 5000;

// Retries a call that a signal interrupted, so the result and errno come from a completed attempt.
int xioctl(const V4L2DeviceCalls& calls, int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = calls.ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Used only by devicePaths, which probes devices with the plain system calls.
int xioctl(int fd, unsigned long request, void* argument) { return xioctl(directDeviceCalls(), fd, request, argument); }

base::Error errnoError(const std::string& path, int error, const std::string& what) {
  const std::string reason = path + ": " + what + ": " + std::strerror(error);
  // A missing or vanished device counts as unavailable, EBUSY as a camera in use, and any other
  // error as a start failure. The reason text names the path, the step and the system message.
  if (error == ENOENT || error == ENODEV || error == ENXIO) {
    return captureError(kCaptureErrorDeviceNotAvailable, "No camera is available.", reason);
  }
  if (error == EBUSY) return captureError(kCaptureErrorDeviceBusy, "The camera is in use.", reason);
  return captureError(kCaptureErrorDeviceFailed, "The camera could not be started.", reason);
}

}  // namespace

V4L2FrameSource::V4L2FrameSource(std::string devicePath, int width, int height, const V4L2DeviceCalls& direct,
                                 const V4L2DeviceCalls& converting)
    : path_(std::move(devicePath)), width_(width), height_(height), direct_(direct), converting_(converting) {}

V4L2FrameSource::~V4L2FrameSource() { stop(); }

std::vector<std::string> V4L2FrameSource::devicePaths() {
  std::vector<std::string> paths;
  std::error_code error;
  // An unreadable /dev sets error instead of throwing, so the result is an empty list.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    // Each candidate is opened only for the capability query and closed again right after it.
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
      // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node and capabilities the
      // whole device, so each node is judged by its own capabilities.
      const std::uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
      if ((c & V4L2_CAP_VIDEO_CAPTURE) && (c & V4L2_CAP_STREAMING)) paths.push_back(entry.path().string());
    }
    ::close(fd);
  }
  // String order, so "/dev/video10" sorts before "/dev/video2".
  std::sort(paths.begin(), paths.end());
  return paths;
}

// On failure this returns with fd_, the mappings and calls_ as they stand; start() then calls
// closeDevice to release them with the table that opened the descriptor.
std::optional<base::Error> V4L2FrameSource::openDevice() {
  calls_ = &direct_;
  fd_ = calls_->open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return errnoError(path_, errno, "open");
  v4l2_capability caps{};
  if (xioctl(*calls_, fd_, VIDIOC_QUERYCAP, &caps) != 0) return errnoError(path_, errno, "query capabilities");
  const std::uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if (!(c & V4L2_CAP_VIDEO_CAPTURE) || !(c & V4L2_CAP_STREAMING)) {
    return captureError(kCaptureErrorDeviceNotAvailable, "No camera is available.",
                        path_ + " is not a streaming capture device");
  }
  // YUYV converts cheaply; Motion JPEG is what many cameras offer at 640x480.
  if (!chooseFormat({V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG})) {
    // Any other format: libv4l2 converts the camera's frames to planar 4:2:0.
    calls_->close(fd_);
    // The descriptor was closed with the table that opened it before the table is switched.
    calls_ = &converting_;
    fd_ = calls_->open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return errnoError(path_, errno, "open through libv4l2");
    if (!chooseFormat({V4L2_PIX_FMT_YUV420})) {
      // Last, as decoding costs most: H.264, then HEVC, which libv4l2 does
      // not convert, read directly and decoded on the streaming thread.
      calls_->close(fd_);
      calls_ = &direct_;
      fd_ = calls_->open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) return errnoError(path_, errno, "open");
      if (!chooseFormat({V4L2_PIX_FMT_H264, V4L2_PIX_FMT_HEVC})) {
        return captureError(kCaptureErrorDeviceFailed, "The camera could not be started.",
                            path_ + " offers no frame size in a format that can be read");
      }
    }
  }

  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // The driver may change request.count, so the loop maps as many buffers as were granted.
  if (xioctl(*calls_, fd_, VIDIOC_REQBUFS, &request) != 0) return errnoError(path_, errno, "request buffers");
  for (unsigned i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (xioctl(*calls_, fd_, VIDIOC_QUERYBUF, &buffer) != 0) return errnoError(path_, errno, "query buffer");
    void* address = calls_->mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
    if (address == MAP_FAILED) return errnoError(path_, errno, "map buffer");
    // Recorded before queuing, so closeDevice unmaps it even if the queue call fails.
    buffers_.push_back({address, buffer.length});
    if (xioctl(*calls_, fd_, VIDIOC_QBUF, &buffer) != 0) return errnoError(path_, errno, "queue buffer");
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(*calls_, fd_, VIDIOC_STREAMON, &type) != 0) return errnoError(path_, errno, "start streaming");
  // stop() writes to this descriptor to wake run()'s poll.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return errnoError(path_, errno, "eventfd");
  return std::nullopt;
}

// Picks, from `formats` in preference order, the format and size closest to width_ x height_ and
// sets them. It returns false when none of them is offered or the driver does not grant the pick
// exactly.
bool V4L2FrameSource::chooseFormat(std::initializer_list<std::uint32_t> formats) {
  const FrameSize wanted{width_, height_};
  std::vector<std::uint32_t> offered;
  v4l2_fmtdesc description{};
  description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // At most 64 indices are asked for, so a driver that never refuses cannot keep the loop going.
  while (description.index < 64 && xioctl(*calls_, fd_, VIDIOC_ENUM_FMT, &description) == 0) {
    offered.push_back(description.pixelformat);
    ++description.index;
  }
  // Every size of every format in order of preference; the closest wins,
  // the earlier format on a tie. A format whose sizes are not listed is
  // asked for at the wanted size, as the driver may grant it.
  std::vector<FrameSize> sizes;
  std::vector<std::uint32_t> formatOfSize;
  for (std::uint32_t format : formats) {
    if (std::find(offered.begin(), offered.end(), format) == offered.end()) continue;
    std::vector<FrameSize> listed = offeredFrameSizes(*calls_, fd_, format);
    if (listed.empty()) listed.push_back(wanted);
    for (const FrameSize& size : listed) {
      sizes.push_back(size);
      formatOfSize.push_back(format);
    }
  }
  const std::optional<FrameSize> closest = closestFrameSize(sizes, wanted);
  if (!closest) return false;
  // find returns the first entry with that size, so a size offered by two formats goes to the
  // earlier one. With YUYV at 640x480 and Motion JPEG at 640x480 and 1280x720, wanting 640x480
  // picks YUYV and wanting 1280x720 picks Motion JPEG.
  const auto index = std::size_t(std::find(sizes.begin(), sizes.end(), *closest) - sizes.begin());
  return setFormat(formatOfSize[index], *closest);
}

bool V4L2FrameSource::setFormat(std::uint32_t pixelFormat, FrameSize size) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = std::uint32_t(size.width);
  format.fmt.pix.height = std::uint32_t(size.height);
  format.fmt.pix.pixelformat = pixelFormat;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (xioctl(*calls_, fd_, VIDIOC_S_FMT, &format) != 0) return false;
  // VIDIOC_S_FMT adjusts the request to what the driver supports. Any change of size or format
  // counts as a refusal, so openDevice moves on to its next choice.
  if (int(format.fmt.pix.width) != size.width || int(format.fmt.pix.height) != size.height ||
      format.fmt.pix.pixelformat != pixelFormat) {
    return false;
  }
  // Bytes per pixel in the first row: 1 for the I420 luma plane, 2 for packed YUYV. The compressed
  // formats do not use the stride.
  const std::size_t bytesPerPixelRow = pixelFormat == V4L2_PIX_FMT_YUV420 ? 1 : 2;
  // Never less than one full row: a 640-wide YUYV frame with a reported bytesperline of 0 gets
  // 1280.
  bytesPerLine_ = std::max<std::size_t>(format.fmt.pix.bytesperline, std::size_t(size.width) * bytesPerPixelRow);
  pixelFormat_ = pixelFormat;
  captureSize_ = size;
  return true;
}

// Can run after a partial open or a second time: each resource is released only if held, and the
// descriptors are then marked closed.
void V4L2FrameSource::closeDevice() {
  if (fd_ >= 0) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Streaming is stopped before the buffers it writes into are unmapped.
    xioctl(*calls_, fd_, VIDIOC_STREAMOFF, &type);
  }
  for (const auto& mapping : buffers_) calls_->munmap(mapping.address, mapping.length);
  buffers_.clear();
  if (fd_ >= 0) calls_->close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  fd_ = wakeFd_ = -1;
}

std::optional<base::Error> V4L2FrameSource::start(Callbacks callbacks) {
  std::lock_guard lock(mutex_);
  // closeOnExit_ means a detached streaming thread still owns the device, so a new start is
  // refused until that thread has closed it.
  if (thread_.joinable() || closeOnExit_) {
    return captureError(kCaptureErrorDeviceBusy, "The camera is in use.", path_ + " is still started");
  }
  if (auto error = openDevice()) {
    // Releases whatever openDevice acquired before it failed.
    closeDevice();
    return error;
  }
  // The callbacks move into the thread and run there, without mutex_ held.
  thread_ = std::thread([this, callbacks = std::move(callbacks)] { run(callbacks); });
  return std::nullopt;
}

void V4L2FrameSource::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    // The source was never started or is already stopped.
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // Wakes run()'s poll; the loop returns as soon as it sees the eventfd readable.
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    // Moving thread_ out under the lock makes a concurrent stop() return at the check above.
    thread = std::move(thread_);
  }
  // A thread cannot join itself.
  if (thread.get_id() == std::this_thread::get_id()) {
    // Stopped from a frame callback: the loop sees the wake-up next and
    // closes the device itself.
    closeOnExit_ = true;
    thread.detach();
    return;
  }
  // After the join the loop has exited, so closing the device cannot race it.
  thread.join();
  std::lock_guard lock(mutex_);
  closeDevice();
}

std::shared_ptr<PixelBuffer> V4L2FrameSource::convertFrame(const std::uint8_t* data, std::size_t length,
                                                          std::shared_ptr<PixelBuffer>& captured,
                                                          CaptureStreamDecoder* decoder) const {
  // captureSize_ differs from the delivered size when the camera does not offer that size.
  const bool scaled = captureSize_ != FrameSize{width_, height_};
  // A frame at another size is converted into `captured`, kept from frame to
  // frame, and scaled into the one delivered.
  if (scaled && !captured) captured = PixelBuffer::createNV12(captureSize_.width, captureSize_.height);
  // A fresh buffer is made for each frame, since the previous one went to the frame callback.
  std::shared_ptr<PixelBuffer> frame = PixelBuffer::createNV12(width_, height_);
  PixelBuffer* target = scaled ? captured.get() : frame.get();
  if (!frame || !target) return nullptr;
  bool converted = false;
  if (pixelFormat_ == V4L2_PIX_FMT_YUYV) {
    converted = convertYUYVToNV12(data, length, bytesPerLine_, *target);
  } else if (pixelFormat_ == V4L2_PIX_FMT_YUV420) {
    converted = convertI420ToNV12(data, length, bytesPerLine_, *target);
  } else if (pixelFormat_ == V4L2_PIX_FMT_H264 || pixelFormat_ == V4L2_PIX_FMT_HEVC) {
    // Without a decoder the frame is dropped.
    converted = decoder != nullptr && decoder->decode(data, length, *target);
  } else {
    // Motion JPEG is the only format chooseFormat can pick that is left.
    converted = convertMJPEGToNV12(data, length, *target);
  }
  if (converted && scaled) converted = scaleNV12ToFill(*captured, *frame);
  return converted ? frame : nullptr;  // a damaged frame is skipped
}

void V4L2FrameSource::run(Callbacks callbacks) {
  std::shared_ptr<PixelBuffer> captured;
  // A compressed stream's frames refer to earlier ones: one decoder for the
  // whole stream.
  std::unique_ptr<CaptureStreamDecoder> decoder;
  // The decoder is created on the streaming thread. If none opens, failed is reported and the loop
  // never starts, so the device stays open until stop().
  if (pixelFormat_ == V4L2_PIX_FMT_H264 || pixelFormat_ == V4L2_PIX_FMT_HEVC) {
    const bool hevc = pixelFormat_ == V4L2_PIX_FMT_HEVC;
    decoder = std::make_unique<CaptureStreamDecoder>(hevc ? CaptureCodec::HEVC : CaptureCodec::H264, captureSize_);
    if (!decoder->isOpen()) {
      if (callbacks.failed) {
        const std::string codec = hevc ? "HEVC" : "H.264";
        callbacks.failed(captureError(kCaptureErrorDeviceFailed, "The camera could not be started.",
                                      path_ + " sends " + codec + ", and no " + codec + " decoder opened"));
      }
      return;
    }
  }
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Waits for a filled buffer or a wake-up, for at most kFrameTimeoutMs.
    const int ready = ::poll(fds, 2, kFrameTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // Checked first, so a stop wins over a frame that is ready at the same time.
    if (fds[1].revents != 0) {
      std::lock_guard lock(mutex_);
      // Only a stop from a frame callback sets closeOnExit_, and then no thread joins this one. It
      // closes the device itself and clears the flag so start() can open the device again.
      if (std::exchange(closeOnExit_, false)) closeDevice();
      return;
    }
    // A poll result of 0 is the timeout and a negative one a poll error; POLLERR or POLLHUP on the
    // device is reported as ENODEV.
    if (ready <= 0 || (fds[0].revents & (POLLERR | POLLHUP))) {
      if (callbacks.failed) {
        callbacks.failed(ready == 0 ? captureError(kCaptureErrorDeviceFailed, "The camera stopped.",
                                                   path_ + " delivered no frame for 5 seconds")
                                    : errnoError(path_, ready < 0 ? errno : ENODEV, "wait for a frame"));
      }
      return;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(*calls_, fd_, VIDIOC_DQBUF, &buffer) != 0) {
      // The descriptor is non-blocking, so EAGAIN means no buffer was ready after all and the loop
      // waits again.
      if (errno == EAGAIN) continue;
      if (callbacks.failed) callbacks.failed(errnoError(path_, errno, "dequeue a frame"));
      return;
    }
    std::shared_ptr<PixelBuffer> frame;
    // An index outside the mapped buffers, or a buffer flagged as damaged, yields no frame, but
    // the buffer still goes back to the driver.
    if (buffer.index < buffers_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
      const auto* data = static_cast<const std::uint8_t*>(buffers_[buffer.index].address);
      // bytesused is clamped to the mapping, so a bad count cannot make the conversion read past
      // it.
      const std::size_t used = std::min<std::size_t>(buffer.bytesused, buffers_[buffer.index].length);
      frame = convertFrame(data, used, captured, decoder.get());
    }
    // The buffer is requeued before the callback runs, so the driver can refill it while the
    // frame, already converted into its own buffer, is delivered.
    xioctl(*calls_, fd_, VIDIOC_QBUF, &buffer);
    if (frame && callbacks.frame) callbacks.frame(std::move(frame));
  }
}

// False while no device is open; the torch and focus methods call it with mutex_ held.
bool V4L2FrameSource::hasControl(unsigned id) const {
  if (fd_ < 0) return false;
  v4l2_queryctrl query{};
  query.id = id;
  return xioctl(*calls_, fd_, VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & V4L2_CTRL_FLAG_DISABLED);
}

bool V4L2FrameSource::setControl(unsigned id, int value) {
  v4l2_control control{};
  control.id = id;
  control.value = value;
  return fd_ >= 0 && xioctl(*calls_, fd_, VIDIOC_S_CTRL, &control) == 0;
}

bool V4L2FrameSource::isTorchModeSupported(TorchMode mode) const {
  std::lock_guard lock(mutex_);
  // Auto is never offered; On and Off need the flash LED mode control.
  return mode != TorchMode::Auto && hasControl(V4L2_CID_FLASH_LED_MODE);
}

bool V4L2FrameSource::setTorchMode(TorchMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == TorchMode::Auto || !hasControl(V4L2_CID_FLASH_LED_MODE)) return false;
  // On selects the torch LED mode, and any other accepted mode turns the LED off.
  return setControl(V4L2_CID_FLASH_LED_MODE,
                    mode == TorchMode::On ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
}

bool V4L2FrameSource::isFocusModeSupported(FocusMode mode) const {
  std::lock_guard lock(mutex_);
  // AutoFocus is refused; the other modes need the automatic focus control.
  return mode != FocusMode::AutoFocus && hasControl(V4L2_CID_FOCUS_AUTO);
}

bool V4L2FrameSource::setFocusMode(FocusMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == FocusMode::AutoFocus || !hasControl(V4L2_CID_FOCUS_AUTO)) return false;
  // ContinuousAutoFocus switches automatic focus on, and any other accepted mode switches it off.
  return setControl(V4L2_CID_FOCUS_AUTO, mode == FocusMode::ContinuousAutoFocus ? 1 : 0);
}

}  // namespace platform::device
