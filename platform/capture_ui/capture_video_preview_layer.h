// A layer that shows a capture session's frames. Frames are converted to
// pictures off the main thread, at most one at a time (frames that arrive
// meanwhile are skipped), and shown on the main thread. Main thread only.
#pragma once

#include <atomic>
#include <memory>

#include "platform/device/capture_session.h"
#include "platform/ui/layers/layer.h"

namespace platform::device {

enum class VideoGravity { Resize, ResizeAspect, ResizeAspectFill };

// How the camera's (landscape) picture is turned for the screen; portrait,
// the default, turns it a quarter clockwise.
enum class VideoOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

class CaptureVideoPreviewLayer : public ui::Layer {
 public:
  static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session);

  const std::shared_ptr<CaptureSession>& session() const { return session_; }
  VideoGravity videoGravity() const { return gravity_; }
  void setVideoGravity(VideoGravity gravity);
  VideoOrientation videoOrientation() const { return orientation_; }
  void setVideoOrientation(VideoOrientation orientation) { orientation_ = orientation; }
  // Frames shown so far.
  std::uint64_t framesShown() const { return shown_; }

 private:
  void attach(std::shared_ptr<CaptureSession> session);

  std::shared_ptr<CaptureSession> session_;
  std::shared_ptr<void> listenerToken_;
  VideoGravity gravity_ = VideoGravity::ResizeAspect;
  VideoOrientation orientation_ = VideoOrientation::Portrait;
  std::shared_ptr<std::atomic<bool>> converting_ = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t shown_ = 0;
};

}  // namespace platform::device
