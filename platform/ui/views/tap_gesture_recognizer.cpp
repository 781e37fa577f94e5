#include "platform/ui/views/tap_gesture_recognizer.h"

#include <cmath>

#include "platform/threads/perform.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

TapGestureRecognizer::~TapGestureRecognizer() {
  if (timer_) timer_->invalidate();
}

g::Point TapGestureRecognizer::locationInView(const View* view) const {
  if (numberOfTouches() > 0) return GestureRecognizer::locationInView(view);
  // After the last lift (a recognition that waited for another recogniser
  // to fail) the place of the last tap stands.
  if (!view) return lastLocation_;
  auto own = this->view();
  auto window = own ? own->window() : nullptr;
  return view->convertPointFrom(lastLocation_, window.get());
}

void TapGestureRecognizer::fail() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  setInSequence(false);
  setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::armTimer() {
  if (timer_) timer_->invalidate();
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timer_ = threads::performAfterDelay(threads::RunLoop::main(), kMaximumTapInterval, [weak] {
    auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
    if (self && self->state() == GestureRecognizerState::Possible) self->fail();
  });
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  const g::Point p = GestureRecognizer::locationInView(nullptr);
  if (tapsSeen_ == 0 && touchesDown_ == 0) start_ = p;
  touchesDown_ += static_cast<int>(touches.size());
  maxTouchesThisTap_ = std::max(maxTouchesThisTap_, touchesDown_);
  lastLocation_ = p;
  if (touchesDown_ > touchesRequired_ ||
      std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement * 2) {
    fail();
  }
}

void TapGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  const g::Point p = GestureRecognizer::locationInView(nullptr);
  lastLocation_ = p;
  if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) fail();
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
  touchesDown_ -= static_cast<int>(touches.size());
  if (touchesDown_ > 0) return;
  touchesDown_ = 0;
  if (maxTouchesThisTap_ != touchesRequired_) {
    fail();
    return;
  }
  maxTouchesThisTap_ = 0;
  ++tapsSeen_;
  if (tapsSeen_ >= tapsRequired_) {
    setInSequence(false);
    setState(GestureRecognizerState::Recognized);
    return;
  }
  setInSequence(true);
  armTimer();
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { fail(); }

void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
  tapsSeen_ = 0;
  maxTouchesThisTap_ = 0;
  touchesDown_ = 0;
}

}  // namespace platform::ui
