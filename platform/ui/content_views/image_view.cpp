/*
 * Drives what the layer shows from two independent timers: an animated image set through setImage
 * plays its own frames on a one-shot timer that reschedules itself at each frame change, while
 * startAnimating runs a repeating timer over animationImages_ until stopAnimating. Every change
 * ends in updateContents, which takes the winner from displayedImage and hands it to the layer
 * with its scale. Both timer callbacks hold the view only weakly.
 */
#include "platform/ui/content_views/image_view.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "platform/threads/timer.h"

namespace platform::ui {

ImageView::~ImageView() {
  if (timer_) timer_->invalidate();
  if (imageTimer_) imageTimer_->invalidate();
}

void ImageView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void ImageView::initWithImage(const graphics::Image& image) {
  setFrame({{0, 0}, image.size()});
  setImage(image);
}

void ImageView::setImage(graphics::Image image) {
  image_ = std::move(image);
  imageFrames_ = image_.images();
  playImage();
  updateContents();
}

void ImageView::didMoveToWindow() {
  View::didMoveToWindow();
  // Entering a window restarts the animated image from frame 0; leaving one makes playImage stop
  // its timer.
  playImage();
  updateContents();
}

void ImageView::playImage() {
  if (imageTimer_) {
    imageTimer_->invalidate();
    imageTimer_.reset();
  }
  imageFrame_ = 0;
  if (imageFrames_.empty() || !window()) return;
  assertMainThread();
  imageStart_ = threads::Clock::now();
  showImageFrameAtClock();
}

void ImageView::showImageFrameAtClock() {
  // The frame follows the clock, and the timer wakes only when it changes.
  const std::vector<double>& durations = image_.frameDurations();
  const double pass = image_.duration();
  // Mismatched durations or a non-positive pass length keep the current frame and schedule no
  // timer.
  if (durations.size() != imageFrames_.size() || !(pass > 0)) return;
  const double elapsed = threads::Clock::now() - imageStart_;
  const int loops = image_.loopCount();
  // After every loop has run, the last frame stays and no timer is set: a 2 s pass looping 3 times
  // freezes at 6 s.
  if (loops > 0 && elapsed >= pass * loops) {
    imageFrame_ = imageFrames_.size() - 1;
    return;
  }
  const double passesDone = std::floor(elapsed / pass);
  const double into = elapsed - passesDone * pass;
  double frameEnd = 0;
  std::size_t frame = 0;
  // into is the time within this pass: 5.3 s into 2 s passes gives 1.3. With durations 0.5, 1.0,
  // 0.5 the loop stops at frame 1 with frameEnd 1.5. The 1e-9 margin sends a time exactly on a
  // boundary to the next frame.
  for (; frame < durations.size(); ++frame) {
    frameEnd += durations[frame];
    if (into < frameEnd - 1e-9) break;
  }
  imageFrame_ = std::min(frame, imageFrames_.size() - 1);
  // Wakes when this frame ends: 2·2 + 1.5 − 5.3 = 0.2 s. The 1 ms floor keeps a zero or negative
  // delay from spinning.
  const double next = std::max(passesDone * pass + frameEnd - elapsed, 1e-3);
  std::weak_ptr<View> weak = sharedView();
  imageTimer_ = threads::Timer::scheduled(next, false, [weak](threads::Timer&) {
    auto self = std::static_pointer_cast<ImageView>(weak.lock());
    if (!self) return;
    // Cleared first because showImageFrameAtClock stores the next one-shot timer here.
    self->imageTimer_.reset();
    self->showImageFrameAtClock();
    self->updateContents();
  });
}

void ImageView::setHighlightedImage(graphics::Image image) {
  highlightedImage_ = std::move(image);
  updateContents();
}

void ImageView::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  updateContents();
}

graphics::Image ImageView::displayedImage() const {
  if (animating_ && !animationImages_.empty()) {
    return animationImages_[std::min(frameIndex_, animationImages_.size() - 1)];
  }
  if (highlighted_ && !highlightedImage_.isNull()) return highlightedImage_;
  if (!imageFrames_.empty()) return imageFrames_[std::min(imageFrame_, imageFrames_.size() - 1)];
  return image_;
}

void ImageView::layoutSubviews() {
  View::layoutSubviews();
  layer()->setContentsGravity(contentsGravityFor(contentMode()));
}

void ImageView::updateContents() {
  auto shown = displayedImage();
  layer()->setContentsGravity(contentsGravityFor(contentMode()));
  setNeedsLayout();
  layer()->setContentsScale(shown.isNull() ? 1.0 : shown.scale());
  layer()->setContents(shown);
}

void ImageView::setAnimationImages(std::vector<graphics::Image> images) {
  bool wasAnimating = animating_;
  // A running animation restarts from frame 0 with the new images, or stays stopped if they are
  // empty; an idle one is not started.
  if (wasAnimating) stopAnimating();
  animationImages_ = std::move(images);
  if (wasAnimating && !animationImages_.empty()) startAnimating();
}

void ImageView::startAnimating() {
  assertMainThread();
  if (animationImages_.empty()) return;
  if (timer_) timer_->invalidate();
  animating_ = true;
  frameIndex_ = 0;
  framesShown_ = 1;
  animationStart_ = threads::Clock::now();
  updateContents();
  double duration = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
  double interval = duration / static_cast<double>(animationImages_.size());
  std::weak_ptr<View> weak = sharedView();
  timer_ = threads::Timer::scheduled(interval, true, [weak](threads::Timer& timer) {
    auto self = std::static_pointer_cast<ImageView>(weak.lock());
    if (!self) {
      timer.invalidate();
      return;
    }
    self->advanceFrame();
  });
}

void ImageView::advanceFrame() {
  if (!animating_ || animationImages_.empty()) return;
  // Frames follow the clock, so a coarse clock step skips frames instead of
  // slowing the animation down.
  double duration = animationDuration_ > 0 ? animationDuration_ : animationImages_.size() / 30.0;
  double perFrame = duration / static_cast<double>(animationImages_.size());
  double elapsed = threads::Clock::now() - animationStart_;
  // total counts the frames due, including the current one: at 1/30 s each, 0.1 s gives 3 + 1 = 4,
  // so frame 3 shows. The epsilon stops 0.1 ÷ (1/30) rounding to just under 3.
  auto total = static_cast<std::size_t>(std::floor(elapsed / perFrame + 1e-9)) + 1;
  std::size_t count = animationImages_.size();
  // 12 images repeated twice stop at the 25th frame, and stopAnimating goes back to the still
  // contents.
  if (animationRepeatCount_ > 0 && total > count * static_cast<std::size_t>(animationRepeatCount_)) {
    stopAnimating();
    return;
  }
  framesShown_ = total;
  frameIndex_ = (total - 1) % count;
  updateContents();
}

void ImageView::stopAnimating() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  if (!animating_) return;
  animating_ = false;
  frameIndex_ = 0;
  updateContents();
}

graphics::Size ImageView::sizeThatFits(const graphics::Size&) const {
  auto shown = displayedImage();
  return shown.isNull() ? graphics::Size{0, 0} : shown.size();
}

}  // namespace platform::ui
