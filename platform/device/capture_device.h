// Capture devices (a camera and its controls) and the input that puts one
// into a capture session. Torch and focus change only while the caller holds
// the device's configuration lock. Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/error.h"
#include "platform/device/frame_source.h"

namespace platform::device {

enum class MediaType { Video, Audio };

class CaptureDevice {
 public:
  CaptureDevice(std::shared_ptr<FrameSource> source, std::string uniqueID);

  // The default camera: the provider's answer when one is installed, else a
  // player of the images named in COURIER_CAMERA_IMAGES (colon separated),
  // else the first V4L2 capture device; null when there is none (and for
  // audio).
  static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(MediaType type);
  using Provider = std::function<std::shared_ptr<CaptureDevice>()>;
  // Installs a provider (tests); an empty one restores the system's. Returns
  // the previous one.
  static Provider setDefaultDeviceProvider(Provider provider);

  const std::string& uniqueID() const { return uniqueID_; }
  const std::shared_ptr<FrameSource>& frameSource() const { return source_; }

  // One holder at a time: false with an error while another holds it.
  bool lockForConfiguration(base::Error* error = nullptr);
  // False when it was not locked.
  bool unlockForConfiguration();
  bool isLockedForConfiguration() const;

  bool isTorchModeSupported(TorchMode mode) const;
  TorchMode torchMode() const;
  // False, changing nothing, when not locked, unsupported or refused.
  bool setTorchMode(TorchMode mode);
  bool isFocusModeSupported(FocusMode mode) const;
  FocusMode focusMode() const;
  bool setFocusMode(FocusMode mode);

 private:
  const std::shared_ptr<FrameSource> source_;
  const std::string uniqueID_;
  mutable std::mutex mutex_;
  bool locked_ = false;
  TorchMode torch_ = TorchMode::Off;
  FocusMode focus_ = FocusMode::ContinuousAutoFocus;
};

// A device as a session's input.
class CaptureDeviceInput {
 public:
  // Null with *error set when there is no device.
  static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device,
                                                    base::Error* error = nullptr);
  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }

 private:
  std::shared_ptr<CaptureDevice> device_;
};

}  // namespace platform::device
