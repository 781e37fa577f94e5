/*
 * Lets the image picker use a camera: it serves a live camera view and single photos, and passes
 * every other source type to the wrapped library source. The live view owns its own capture
 * session and preview layer. A frame listener keeps the newest frame in a block shared with the
 * camera thread, and takePicture copies it out under that block's mutex. A photo requested by name
 * does not use a session. It starts the device's frame source directly, waits on a condition
 * variable for the first frame, a failure or the timeout, then stops the source.
 */
#include "platform/capture_ui/capture_image_picker_source.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/capture_ui/capture_video_preview_layer.h"
#include "platform/device/capture_device.h"
#include "platform/device/capture_session.h"
#include "platform/device/frame_source.h"
#include "platform/device/pixel_buffer_conversions.h"

namespace platform::device {

using ui::ImagePickerControllerSourceType;

namespace {

// Looks the default device up again on every call. With no installed provider, each lookup builds
// a new CaptureDevice.
std::shared_ptr<CaptureDevice> camera() { return CaptureDevice::defaultDeviceWithMediaType(MediaType::Video); }

// The latest frame of a session, written on the camera's thread and read on
// the main thread.
struct LatestFrame {
  // Guards only the frame pointer; the listener and takePicture each hold it just long enough to
  // swap or copy the pointer.
  std::mutex mutex;
  std::shared_ptr<PixelBuffer> frame;
};

// Call setUpCamera before startCamera, stopCamera or takePicture; until then session_ is null.
class CaptureCameraView : public ui::ImagePickerCameraView {
 public:
  void setUpCamera(std::shared_ptr<CaptureDevice> device) {
    setBackgroundColor(graphics::kBlackColor);
    setClipsToBounds(true);
    // When the device yields no input, the session is committed without one, and the camera view
    // shows only its black background.
    session_ = CaptureSession::create();
    session_->beginConfiguration();
    if (auto input = CaptureDeviceInput::create(std::move(device))) session_->addInput(input);
    session_->commitConfiguration();
    // The 640x480 preset is applied only when the session accepts it; otherwise the session keeps
    // its own preset.
    if (session_->canSetSessionPreset(kCaptureSessionPreset640x480)) {
      session_->setSessionPreset(kCaptureSessionPreset640x480);
    }
    preview_ = CaptureVideoPreviewLayer::layerWithSession(session_);
    preview_->setBounds({{0, 0}, bounds().size});
    preview_->setPosition(graphics::center(bounds()));
    preview_->setVideoGravity(VideoGravity::ResizeAspectFill);
    layer()->addSublayer(preview_);
    // The listener captures a copy of the shared block rather than this, so a frame delivered
    // while the view is being destroyed still writes to live memory.
    auto latest = latest_;
    // The token is kept in frameToken_ for as long as the view lives.
    frameToken_ = session_->addFrameListener([latest](const std::shared_ptr<PixelBuffer>& frame) {
      std::lock_guard lock(latest->mutex);
      latest->frame = frame;
    });
  }
  ~CaptureCameraView() override {
    // Guarded because a view whose setUpCamera never ran has no session.
    if (session_) session_->stopRunning();
  }

  void startCamera() override { session_->startRunning(); }
  void stopCamera() override { session_->stopRunning(); }
  graphics::Image takePicture() override {
    std::shared_ptr<PixelBuffer> frame;
    {
      std::lock_guard lock(latest_->mutex);
      frame = latest_->frame;
    }
    // Before the first frame arrives there is nothing to return, so the result is an empty image.
    if (!frame) return {};
    // The preview turns the camera's landscape picture a quarter for the
    // portrait screen: the photo is what the person saw.
    return imageFromPixelBuffer(*frame).withOrientation(graphics::ImageOrientation::Right);
  }

 private:
  std::shared_ptr<CaptureSession> session_;
  std::shared_ptr<CaptureVideoPreviewLayer> preview_;
  std::shared_ptr<LatestFrame> latest_ = std::make_shared<LatestFrame>();
  std::shared_ptr<void> frameToken_;
};

}  // namespace

// Returns null when there is no camera, so the picker can tell "no camera" apart from a camera
// that failed to start.
std::shared_ptr<ui::ImagePickerCameraView> CaptureImagePickerSource::makeCameraView(const graphics::Rect& frame) const {
  auto device = camera();
  if (!device) return nullptr;
  auto view = ui::View::create<CaptureCameraView>(frame);
  view->setUpCamera(std::move(device));
  return view;
}

bool CaptureImagePickerSource::isSourceTypeAvailable(ImagePickerControllerSourceType type) const {
  // The camera is available exactly when a default video device can be found; the library is never
  // consulted for it.
  if (type == ImagePickerControllerSourceType::Camera) return camera() != nullptr;
  return library_ && library_->isSourceTypeAvailable(type);
}

std::vector<std::string> CaptureImagePickerSource::imageNames(ImagePickerControllerSourceType type) const {
  if (type == ImagePickerControllerSourceType::Camera) {
    // The camera offers a single name, the one that imageNamed accepts.
    return camera() ? std::vector<std::string>{kCameraPhotoName} : std::vector<std::string>{};
  }
  return library_ ? library_->imageNames(type) : std::vector<std::string>{};
}

graphics::Image CaptureImagePickerSource::pickedImageNamed(ui::ImagePickerControllerSourceType type,
                                                           const std::string& name) const {
  if (type != ui::ImagePickerControllerSourceType::Camera) {
    return library_ ? library_->pickedImageNamed(type, name) : graphics::Image();
  }
  // A camera photo has nothing extra to keep when picked, so it is the same single frame
  // imageNamed takes.
  return imageNamed(type, name);
}

graphics::Image CaptureImagePickerSource::imageNamed(ImagePickerControllerSourceType type,
                                                     const std::string& name) const {
  if (type != ImagePickerControllerSourceType::Camera) {
    return library_ ? library_->imageNamed(type, name) : graphics::Image();
  }
  auto device = camera();
  // Any name other than kCameraPhotoName gives an empty image, even when a camera exists.
  if (!device || name != kCameraPhotoName) return {};
  struct Shot {
    std::mutex mutex;
    std::condition_variable arrived;
    std::shared_ptr<PixelBuffer> frame;
    bool failed = false;
  };
  // Shared with the callbacks so they can still write safely after this call has given up waiting
  // and returned.
  auto shot = std::make_shared<Shot>();
  FrameSource::Callbacks callbacks;
  callbacks.frame = [shot](std::shared_ptr<PixelBuffer> frame) {
    std::lock_guard lock(shot->mutex);
    // Only the first frame is kept; later frames delivered before stop() do not replace it.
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
    // With the default timeout of 5.0, this waits at most five seconds. A failure wakes it at
    // once, with frame still null.
    shot->arrived.wait_for(lock, std::chrono::duration<double>(frameTimeout_),
                           [&] { return shot->frame != nullptr || shot->failed; });
    frame = shot->frame;
  }
  // The source is stopped whether or not a frame came, since this call started it.
  device->frameSource()->stop();
  return frame ? imageFromPixelBuffer(*frame) : graphics::Image();
}

}  // namespace platform::device
