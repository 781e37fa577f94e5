/*
 * Shows a capture session's frames as the layer's contents. attach registers a frame listener that
 * converts each frame to an image on a global queue. The result is set on the main thread, turned
 * by the current orientation. A shared atomic flag lets only one conversion be in flight at a
 * time. The weak self reference means pending work never keeps the layer alive.
 */
#include "platform/capture_ui/capture_video_preview_layer.h"

#include "platform/device/pixel_buffer_conversions.h"
#include "platform/threads/dispatch_queue.h"

namespace platform::device {

namespace {

// Maps how the picture is turned to an image orientation; Portrait turns the landscape camera
// image a quarter, so it maps to Right.
graphics::ImageOrientation imageOrientationFor(VideoOrientation orientation) {
  switch (orientation) {
    case VideoOrientation::Portrait:
      return graphics::ImageOrientation::Right;
    case VideoOrientation::PortraitUpsideDown:
      return graphics::ImageOrientation::Left;
    case VideoOrientation::LandscapeRight:
      return graphics::ImageOrientation::Up;
    case VideoOrientation::LandscapeLeft:
      return graphics::ImageOrientation::Down;
  }
  // Reached only for a value outside the four enumerators; such a value shows the picture
  // untouched.
  return graphics::ImageOrientation::Up;
}

}  // namespace

std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(
    std::shared_ptr<CaptureSession> session) {
  auto layer = ui::Layer::create<CaptureVideoPreviewLayer>();
  layer->setContentsGravity(ui::ContentsGravity::ResizeAspect);
  // attach calls shared_from_this, so it can only run once create has placed the layer in a
  // shared_ptr.
  layer->attach(std::move(session));
  return layer;
}

void CaptureVideoPreviewLayer::setVideoGravity(VideoGravity gravity) {
  // The gravity is stored separately, because the layer's contents gravity uses a different enum.
  gravity_ = gravity;
  switch (gravity) {
    case VideoGravity::Resize:
      setContentsGravity(ui::ContentsGravity::Resize);
      break;
    case VideoGravity::ResizeAspect:
      setContentsGravity(ui::ContentsGravity::ResizeAspect);
      break;
    case VideoGravity::ResizeAspectFill:
      setContentsGravity(ui::ContentsGravity::ResizeAspectFill);
      break;
  }
}

void CaptureVideoPreviewLayer::attach(std::shared_ptr<CaptureSession> session) {
  session_ = std::move(session);
  // A null session leaves the layer empty and registers no listener.
  if (!session_) return;
  std::weak_ptr<CaptureVideoPreviewLayer> weakSelf =
      std::static_pointer_cast<CaptureVideoPreviewLayer>(shared_from_this());
  // The flag is held by shared_ptr so that queued work can still clear it after the layer is gone.
  auto converting = converting_;
  listenerToken_ = session_->addFrameListener([weakSelf, converting](const std::shared_ptr<PixelBuffer>& frame) {
    // exchange(true) returns the old value. If a conversion is already pending, this frame is
    // dropped and the flag stays set.
    if (converting->exchange(true)) return;  // the previous picture is still on its way
    threads::DispatchQueue::global()->async([weakSelf, converting, frame] {
      graphics::Image picture = imageFromPixelBuffer(*frame);
      threads::DispatchQueue::main()->async([weakSelf, converting, picture = std::move(picture)] {
        if (auto self = weakSelf.lock(); self && !picture.isNull()) {
          // The orientation is read when the image is shown, not when the frame arrived, so a
          // change applies to the next picture shown.
          self->setContents(picture.withOrientation(imageOrientationFor(self->orientation_)));
          ++self->shown_;
        }
        // Cleared even when the layer is gone or the conversion produced a null image, so a later
        // frame can start a new conversion.
        converting->store(false);
      });
    });
  });
}

}  // namespace platform::device
