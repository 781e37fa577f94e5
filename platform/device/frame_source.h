// Where a capture device's frames come from: a V4L2 camera or a player of
// images and generated frames. A source delivers '420v' pixel buffers on a
// thread of its own between start() and stop().
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/device/pixel_buffer.h"

namespace platform::device {

// Errors of the capture layer, in "CaptureErrorDomain".
inline constexpr const char* kCaptureErrorDomain = "CaptureErrorDomain";
enum CaptureErrorCode : int {
  kCaptureErrorDeviceNotAvailable = 1,  // no camera, or it vanished
  kCaptureErrorDeviceBusy = 2,          // another program holds it
  kCaptureErrorDeviceFailed = 3,        // the device refused a request or stopped
  kCaptureErrorNoInput = 4,             // the session has no input to run
};
// An error of that domain with a description and a failure reason.
base::Error captureError(CaptureErrorCode code, const std::string& description, const std::string& reason);

enum class TorchMode { Off = 0, On = 1, Auto = 2 };
enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };

class FrameSource {
 public:
  struct Callbacks {
    // Each frame, on the source's thread.
    std::function<void(std::shared_ptr<PixelBuffer> frame)> frame;
    // The source stopped by itself (device unplugged, read failure), on the
    // source's thread; no frame follows.
    std::function<void(const base::Error& error)> failed;
  };

  virtual ~FrameSource() = default;

  // A readable name for messages.
  virtual std::string name() const = 0;
  // Claims the device and starts delivering frames; an error when it is
  // missing, busy or unusable. Not while started.
  virtual std::optional<base::Error> start(Callbacks callbacks) = 0;
  // Stops delivering; no callback runs once it returns. Not from a callback.
  virtual void stop() = 0;

  // Torch and focus; "unsupported" answers false and changes nothing.
  virtual bool isTorchModeSupported(TorchMode) const { return false; }
  virtual bool setTorchMode(TorchMode) { return false; }
  virtual bool isFocusModeSupported(FocusMode) const { return false; }
  virtual bool setFocusMode(FocusMode) { return false; }
};

}  // namespace platform::device
