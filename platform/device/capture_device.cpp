/*
 * Models camera devices and the input that connects one to a capture session. The default device
 * comes from an installable provider. Without one, it is a file player built from
 * COURIER_CAMERA_IMAGES, or else the first V4L2 device. Each device wraps a frame source and keeps
 * its torch and focus settings under a mutex. Changing torch or focus needs the single-holder
 * configuration lock taken first with lockForConfiguration.
 */
#include "platform/device/capture_device.h"

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/device/frame_source_file.h"
#include "platform/device/v4l2_frame_source.h"

namespace platform::device {

namespace {

// Function-local statics are built on first use, so calls made during static initialization still
// find them.
std::mutex& providerMutex() {
  static std::mutex mutex;
  return mutex;
}

CaptureDevice::Provider& installedProvider() {
  static CaptureDevice::Provider provider;
  return provider;
}

std::shared_ptr<CaptureDevice> systemDefaultDevice() {
  // For example, "a.png::b.png" yields two files; the empty piece between the colons is skipped.
  if (const char* images = std::getenv("COURIER_CAMERA_IMAGES"); images != nullptr && *images != 0) {
    std::vector<std::filesystem::path> files;
    std::stringstream list(images);
    for (std::string file; std::getline(list, file, ':');) {
      if (!file.empty()) files.emplace_back(file);
    }
    auto source = FileFrameSource::fromFiles(files, {});
    // If the files cannot be loaded, the lookup falls through to V4L2 rather than failing.
    if (source.ok()) return std::make_shared<CaptureDevice>(source.value(), "frame-player");
  }
  const auto paths = V4L2FrameSource::devicePaths();
  if (paths.empty()) return nullptr;
  // The device path serves as the unique ID; only the first path returned is ever used.
  return std::make_shared<CaptureDevice>(std::make_shared<V4L2FrameSource>(paths.front()), paths.front());
}

}  // namespace

CaptureDevice::CaptureDevice(std::shared_ptr<FrameSource> source, std::string uniqueID)
    : source_(std::move(source)), uniqueID_(std::move(uniqueID)) {}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(MediaType type) {
  if (type != MediaType::Video) return nullptr;
  // The provider is copied under the lock and called outside it, so a provider may itself call
  // setDefaultDeviceProvider without deadlocking.
  Provider provider;
  {
    std::lock_guard lock(providerMutex());
    provider = installedProvider();
  }
  return provider ? provider() : systemDefaultDevice();
}

CaptureDevice::Provider CaptureDevice::setDefaultDeviceProvider(Provider provider) {
  std::lock_guard lock(providerMutex());
  // std::exchange installs the new provider and hands back the old one, so a test can restore it
  // afterward.
  return std::exchange(installedProvider(), std::move(provider));
}

bool CaptureDevice::lockForConfiguration(base::Error* error) {
  std::lock_guard lock(mutex_);
  // The lock is not re-entrant; a second call fails even from its current holder.
  if (locked_) {
    if (error != nullptr) {
      *error = captureError(kCaptureErrorDeviceBusy, "The camera could not be configured.",
                            "Another client holds its configuration lock.");
    }
    return false;
  }
  locked_ = true;
  return true;
}

bool CaptureDevice::unlockForConfiguration() {
  std::lock_guard lock(mutex_);
  // Returns the previous state, so unlocking an unlocked device reports false.
  return std::exchange(locked_, false);
}

bool CaptureDevice::isLockedForConfiguration() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

// Asks the source directly; it takes no lock, because source_ is const.
bool CaptureDevice::isTorchModeSupported(TorchMode mode) const { return source_->isTorchModeSupported(mode); }

TorchMode CaptureDevice::torchMode() const {
  std::lock_guard lock(mutex_);
  return torch_;
}

bool CaptureDevice::setTorchMode(TorchMode mode) {
  std::lock_guard lock(mutex_);
  // The source is asked only when the device is locked; if the source refuses, torch_ keeps its
  // old value.
  if (!locked_ || !source_->setTorchMode(mode)) return false;
  torch_ = mode;
  return true;
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const { return source_->isFocusModeSupported(mode); }

FocusMode CaptureDevice::focusMode() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

bool CaptureDevice::setFocusMode(FocusMode mode) {
  std::lock_guard lock(mutex_);
  // Same rule as the torch: the device must be locked, and the source must accept the mode before
  // focus_ changes.
  if (!locked_ || !source_->setFocusMode(mode)) return false;
  focus_ = mode;
  return true;
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device,
                                                               base::Error* error) {
  // A null device is the only failure; *error is written only when the caller passed somewhere to
  // put it.
  if (!device) {
    if (error != nullptr) {
      *error = captureError(kCaptureErrorDeviceNotAvailable, "No camera is available.",
                            "There is no capture device.");
    }
    return nullptr;
  }
  return std::make_shared<CaptureDeviceInput>(std::move(device));
}

}  // namespace platform::device
