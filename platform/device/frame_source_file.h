// A frame source that plays pictures (image files or images in memory) or
// frames made by a generator at a set rate: the camera of tests and of
// machines without one. Frames come from its own thread. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/device/frame_source.h"
#include "platform/graphics/image.h"

namespace platform::device {

class FileFrameSource : public FrameSource {
 public:
  // Frame `index` (counted from 0 at each start), or null when the sequence
  // has ended. Called on the source's thread.
  using Generator = std::function<std::shared_ptr<PixelBuffer>(std::uint64_t index)>;

  struct Options {
    double framesPerSecond = 30;
    // Start again from the first frame at the end of the sequence.
    bool loop = true;
    // Returned by start(), as a missing or busy camera would.
    std::optional<base::Error> startError;
    // After this many frames the source fails with a device error.
    std::optional<std::uint64_t> failAfterFrames;
    std::set<TorchMode> torchModes;
    std::set<FocusMode> focusModes;
  };

  FileFrameSource(Generator generator, Options options);
  // Each image becomes one '420v' frame.
  static std::shared_ptr<FileFrameSource> fromImages(std::vector<graphics::Image> images, Options options);
  // Reads PNG or JPEG files; the first that cannot be read is an error.
  static base::ErrorOr<std::shared_ptr<FileFrameSource>> fromFiles(const std::vector<std::filesystem::path>& files,
                                                                   Options options);
  ~FileFrameSource() override;

  std::string name() const override { return "frame player"; }
  std::optional<base::Error> start(Callbacks callbacks) override;
  void stop() override;
  bool isTorchModeSupported(TorchMode mode) const override;
  bool setTorchMode(TorchMode mode) override;
  bool isFocusModeSupported(FocusMode mode) const override;
  bool setFocusMode(FocusMode mode) override;

  // Replaces the generator; takes effect from the next frame.
  void setGenerator(Generator generator);
  void setStartError(std::optional<base::Error> error);
  // Frames delivered since creation; the torch and focus last set.
  std::uint64_t framesDelivered() const;
  TorchMode torchMode() const;
  FocusMode focusMode() const;

 private:
  void run(Callbacks callbacks);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Generator generator_;
  Options options_;
  std::thread thread_;
  bool stopping_ = false;
  std::uint64_t delivered_ = 0;
  TorchMode torch_ = TorchMode::Off;
  FocusMode focus_ = FocusMode::Locked;
};

}  // namespace platform::device
