// Shows an image (or a highlighted alternative) placed by the view's content
// mode, or plays a sequence of images on the platform clock. An animated
// image plays by itself, each frame for its duration, as often as its loop
// count says (then its last frame stays), while the view is in a window:
// from its first frame each time it is set or the view enters a window.
// Image views take no touches by default. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"

namespace platform::threads {
class Timer;
}

namespace platform::ui {

class ImageView : public View {
 public:
  ~ImageView() override;

  void initWithFrame(const graphics::Rect& frame) override;
  // Sizes the view to the image (frame at the origin), then shows it.
  void initWithImage(const graphics::Image& image);

  const graphics::Image& image() const { return image_; }
  void setImage(graphics::Image image);
  const graphics::Image& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(graphics::Image image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  // The picture on show now: an animation frame while animating, else the
  // highlighted image while highlighted (when set), else the image (the
  // frame on show of an animated one).
  graphics::Image displayedImage() const;

  const std::vector<graphics::Image>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<graphics::Image> images);
  // Seconds for one pass; 0 means 1/30 s per image.
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  // Passes before stopping; 0 repeats until stopAnimating.
  int animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(int count) { animationRepeatCount_ = count; }
  // Steps through the animation images on a main-run-loop timer; nothing
  // happens without images.
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // Index of the frame on show while animating.
  std::size_t animationFrameIndex() const { return frameIndex_; }

  // The image's size in points.
  graphics::Size sizeThatFits(const graphics::Size& size) const override;
  // Keeps the layer's contents placed by the current content mode.
  void layoutSubviews() override;
  void didMoveToWindow() override;

 private:
  void updateContents();
  void advanceFrame();
  // The animated image's frames from its first, while in a window.
  void playImage();
  void showImageFrameAtClock();

  graphics::Image image_;
  graphics::Image highlightedImage_;
  bool highlighted_ = false;
  std::vector<graphics::Image> animationImages_;
  double animationDuration_ = 0;
  int animationRepeatCount_ = 0;
  bool animating_ = false;
  std::size_t frameIndex_ = 0;
  std::size_t framesShown_ = 0;
  double animationStart_ = 0;
  std::shared_ptr<threads::Timer> timer_;
  // An animated image_'s frames, the clock time each pass began, and the
  // one-shot timer of its next frame change.
  std::vector<graphics::Image> imageFrames_;
  std::size_t imageFrame_ = 0;
  double imageStart_ = 0;
  std::shared_ptr<threads::Timer> imageTimer_;
};

}  // namespace platform::ui
