// A capture session joins one device input to video data outputs and
// preview layers and runs the device's frame source. Its notifications go to
// the default notification centre, with the session as sender, on the main
// thread:
//   kCaptureSessionDidStartRunningNotification, ...DidStopRunning...,
//   ...RuntimeError... (user info kCaptureSessionErrorKey: a CaptureErrorValue),
//   ...WasInterrupted..., ...InterruptionEnded...
// A session asked to run without an input, or whose camera is missing, busy
// or fails, reports a runtime error. Operations: any thread (startRunning and
// stopRunning block until the source has started or stopped).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/object.h"
#include "platform/device/capture_device.h"
#include "platform/device/capture_video_data_output.h"

namespace platform::device {

inline constexpr const char* kCaptureSessionDidStartRunningNotification = "CaptureSessionDidStartRunningNotification";
inline constexpr const char* kCaptureSessionDidStopRunningNotification = "CaptureSessionDidStopRunningNotification";
inline constexpr const char* kCaptureSessionRuntimeErrorNotification = "CaptureSessionRuntimeErrorNotification";
inline constexpr const char* kCaptureSessionWasInterruptedNotification = "CaptureSessionWasInterruptedNotification";
inline constexpr const char* kCaptureSessionInterruptionEndedNotification =
    "CaptureSessionInterruptionEndedNotification";
inline constexpr const char* kCaptureSessionErrorKey = "CaptureSessionErrorKey";

inline constexpr const char* kCaptureSessionPreset640x480 = "640x480";
inline constexpr const char* kCaptureSessionPresetHigh = "High";

// An error carried in a notification's user info.
class CaptureErrorValue : public base::Object {
 public:
  explicit CaptureErrorValue(base::Error error) : error_(std::move(error)) {}
  const base::Error& error() const { return error_; }
  std::string description() const override { return error_.localizedDescription(); }

 private:
  base::Error error_;
};

class CaptureSession : public base::Object, public std::enable_shared_from_this<CaptureSession> {
 public:
  static std::shared_ptr<CaptureSession> create();
  ~CaptureSession() override;

  // Input changes between these two take effect together.
  void beginConfiguration();
  void commitConfiguration();

  // One input at a time.
  bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
  void addInput(std::shared_ptr<CaptureDeviceInput> input);
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

  bool canAddOutput(const std::shared_ptr<CaptureVideoDataOutput>& output) const;
  void addOutput(std::shared_ptr<CaptureVideoDataOutput> output);
  void removeOutput(const std::shared_ptr<CaptureVideoDataOutput>& output);

  bool canSetSessionPreset(const std::string& preset) const;
  std::string sessionPreset() const;
  void setSessionPreset(const std::string& preset);

  void startRunning();
  void stopRunning();
  bool isRunning() const;
  bool isInterrupted() const;

  // The system takes the camera away for a while (the application leaves
  // the foreground) and gives it back.
  void interrupt();
  void endInterruption();
  // The same for every session alive: what the application's move to the
  // background and back does (installed by platform/capture_ui). Any thread.
  static void interruptAll();
  static void endAllInterruptions();

  // Frame listeners besides the outputs (preview layers), held by the
  // returned token; called on the source's thread.
  using FrameListener = std::function<void(const std::shared_ptr<PixelBuffer>& frame)>;
  std::shared_ptr<void> addFrameListener(FrameListener listener);

  CaptureSession() = default;

 private:
  struct Listener {
    FrameListener callback;
  };
  std::optional<base::Error> startSource();
  void stopSource();
  void handleFrame(std::shared_ptr<PixelBuffer> frame);
  void handleSourceFailure(const base::Error& error, std::uint64_t generation);
  void post(const char* name, std::optional<base::Error> error = std::nullopt);

  mutable std::mutex mutex_;
  // Serialises start, stop and interruption so that a source starts once.
  mutable std::recursive_mutex runMutex_;
  std::shared_ptr<CaptureDeviceInput> input_;
  std::shared_ptr<CaptureDeviceInput> pendingInput_;
  int configurationDepth_ = 0;
  bool inputChanged_ = false;
  std::vector<std::shared_ptr<CaptureVideoDataOutput>> outputs_;
  std::vector<std::weak_ptr<Listener>> listeners_;
  std::string preset_ = kCaptureSessionPresetHigh;
  std::shared_ptr<FrameSource> runningSource_;
  bool running_ = false;
  bool interrupted_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t frameNumber_ = 0;
};

}  // namespace platform::device
