// A V4L2 camera (/dev/videoN) as a frame source of 640x480 '420v' frames.
// The camera is read in YUYV or Motion JPEG, else in whatever it offers
// converted by libv4l2 to planar 4:2:0, else in H.264 (which libv4l2 does
// not convert), decoded by libavcodec; at 640x480, else at the size it
// offers closest above (or else below), whose middle is cut to 4:3 and
// scaled. Frames are made on the source's own streaming thread. Torch and focus go
// through the device's flash-LED and auto-focus controls when it has them.
// Thread-safe.
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/frame_source.h"
#include "platform/device/v4l2_device_calls.h"
#include "platform/device/v4l2_frame_sizes.h"

namespace platform::device {

class CaptureStreamDecoder;

class V4L2FrameSource : public FrameSource {
 public:
  explicit V4L2FrameSource(std::string devicePath, int width = 640, int height = 480,
                           const V4L2DeviceCalls& direct = directDeviceCalls(),
                           const V4L2DeviceCalls& converting = convertingDeviceCalls());
  ~V4L2FrameSource() override;

  // The capture devices present, in name order ("/dev/video0", ...).
  static std::vector<std::string> devicePaths();

  std::string name() const override { return path_; }
  std::optional<base::Error> start(Callbacks callbacks) override;
  void stop() override;
  bool isTorchModeSupported(TorchMode mode) const override;
  bool setTorchMode(TorchMode mode) override;
  bool isFocusModeSupported(FocusMode mode) const override;
  bool setFocusMode(FocusMode mode) override;

 private:
  struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
  };
  std::optional<base::Error> openDevice();
  // The first of `formats` the open device offers at the size closest to
  // the source's, set; false when none is granted.
  bool chooseFormat(std::initializer_list<std::uint32_t> formats);
  // Asks for `pixelFormat` at `size`; true when granted as asked.
  bool setFormat(std::uint32_t pixelFormat, FrameSize size);
  void closeDevice();
  void run(Callbacks callbacks);
  // One frame of the camera as delivered; null when the data is damaged.
  // `decoder` is the stream's, for an H.264 camera.
  std::shared_ptr<PixelBuffer> convertFrame(const std::uint8_t* data, std::size_t length,
                                            std::shared_ptr<PixelBuffer>& captured, CaptureStreamDecoder* decoder) const;
  bool hasControl(unsigned id) const;
  bool setControl(unsigned id, int value);

  const std::string path_;
  const int width_;
  const int height_;
  const V4L2DeviceCalls& direct_;
  const V4L2DeviceCalls& converting_;
  const V4L2DeviceCalls* calls_ = &direct_;  // the table the open device goes through
  mutable std::mutex mutex_;
  int fd_ = -1;
  int wakeFd_ = -1;
  std::uint32_t pixelFormat_ = 0;
  FrameSize captureSize_;  // what the camera sends; scaled to width_ x height_ when it differs
  std::size_t bytesPerLine_ = 0;
  std::vector<Mapping> buffers_;
  std::thread thread_;
  bool closeOnExit_ = false;
};

}  // namespace platform::device
