// CaptureImagePickerSource: the image picker's pictures with a camera: the
// camera source type shows the default capture device (the same device a
// reader view uses) live in the picker, and the picture in view is the
// photo; by name, "camera" takes one frame of it. Every other source type is
// answered by the wrapped source (the photo library). Main thread; taking a
// photo by name blocks for at most the given time while the device starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controllers/image_picker_controller.h"

namespace platform::device {

inline constexpr const char* kCameraPhotoName = "camera";

class CaptureImagePickerSource : public ui::ImagePickerSource {
 public:
  explicit CaptureImagePickerSource(std::shared_ptr<ui::ImagePickerSource> library, double frameTimeout = 5.0)
      : library_(std::move(library)), frameTimeout_(frameTimeout) {}

  bool isSourceTypeAvailable(ui::ImagePickerControllerSourceType type) const override;
  std::vector<std::string> imageNames(ui::ImagePickerControllerSourceType type) const override;
  // The camera's next frame; null when there is no camera, it cannot start
  // or no frame arrives in time.
  graphics::Image imageNamed(ui::ImagePickerControllerSourceType type, const std::string& name) const override;
  // The library's picture as picked (animated ones with their frames), or
  // the camera's next frame.
  graphics::Image pickedImageNamed(ui::ImagePickerControllerSourceType type, const std::string& name) const override;
  // The default camera's live view (a capture session shown by a preview
  // layer, running between startCamera and stopCamera); null without a
  // camera. Its picture is upright as shown.
  std::shared_ptr<ui::ImagePickerCameraView> makeCameraView(const graphics::Rect& frame) const override;

 private:
  std::shared_ptr<ui::ImagePickerSource> library_;
  double frameTimeout_;
};

}  // namespace platform::device
