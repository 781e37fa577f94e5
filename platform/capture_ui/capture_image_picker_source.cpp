#include "platform/capture_ui/capture_image_picker_source.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/device/capture_device.h"
#include "platform/device/frame_source.h"
#include "platform/device/pixel_buffer_conversions.h"

namespace platform::device {

using ui::ImagePickerControllerSourceType;

namespace {
std::shared_ptr<CaptureDevice> camera() { return CaptureDevice::defaultDeviceWithMediaType(MediaType::Video); }
}  // namespace

bool CaptureImagePickerSource::isSourceTypeAvailable(ImagePickerControllerSourceType type) const {
  if (type == ImagePickerControllerSourceType::Camera) return camera() != nullptr;
  return library_ && library_->isSourceTypeAvailable(type);
}

std::vector<std::string> CaptureImagePickerSource::imageNames(ImagePickerControllerSourceType type) const {
  if (type == ImagePickerControllerSourceType::Camera) {
    return camera() ? std::vector<std::string>{kCameraPhotoName} : std::vector<std::string>{};
  }
  return library_ ? library_->imageNames(type) : std::vector<std::string>{};
}

graphics::Image CaptureImagePickerSource::imageNamed(ImagePickerControllerSourceType type,
                                                     const std::string& name) const {
  if (type != ImagePickerControllerSourceType::Camera) {
    return library_ ? library_->imageNamed(type, name) : graphics::Image();
  }
  auto device = camera();
  if (!device || name != kCameraPhotoName) return {};
  struct Shot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::shared_ptr<PixelBuffer> frame;
    bool failed = false;
  };
  auto shot = std::make_shared<Shot>();
  FrameSource::Callbacks callbacks;
  callbacks.frame = [shot](std::shared_ptr<PixelBuffer> frame) {
    std::lock_guard lock(shot->mutex);
    if (!shot->frame) shot->frame = std::move(frame);
    shot->arrived.notify_all();
  };
  callbacks.failed = [shot](const base::Error&) {
    std::lock_guard lock(shot->mutex);
    shot->failed = true;
    shot->arrived.notify_all();
  };
  // A source that is already running (a reader holds it) has no photo to give.
  if (device->frameSource()->start(std::move(callbacks))) return {};
  std::shared_ptr<PixelBuffer> frame;
  {
    std::unique_lock lock(shot->mutex);
    shot->arrived.wait_for(lock, std::chrono::duration<double>(frameTimeout_),
                           [&] { return shot->frame != nullptr || shot->failed; });
    frame = shot->frame;
  }
  device->frameSource()->stop();
  return frame ? imageFromPixelBuffer(*frame) : graphics::Image();
}

}  // namespace platform::device
