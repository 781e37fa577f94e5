// Shows an image (or a highlighted alternative) placed by the view's content
// mode, or plays a sequence of images on the platform clock. Image views
// take no touches by default. Main thread only.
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
  // highlighted image while highlighted (when set), else the image.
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

 private:
  void updateContents();
  void advanceFrame();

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
};

}  // namespace platform::ui
