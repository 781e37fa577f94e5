/*
 * A long press begins through a one-shot timer on the main run loop. The timer starts when exactly
 * the required number of fingers is down and sets Began if the recogniser is still Possible with
 * touches present. Moving the centroid too far from where the press started fails it before it
 * begins. Every exit path invalidates the timer, and the destructor does too.
 */
#include "platform/ui/views/long_press_gesture_recognizer.h"

#include <cmath>

#include "platform/threads/perform.h"

namespace platform::ui {

namespace g = platform::graphics;

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
  if (timer_) timer_->invalidate();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  // A press already under way ignores extra fingers.
  if (state() != GestureRecognizerState::Possible) return;
  const int down = static_cast<int>(numberOfTouches());
  // Example: with 2 required, the first finger only waits, the second starts the timer, and a
  // third fails the press.
  if (down > touchesRequired_) {
    if (timer_) timer_->invalidate();
    setState(GestureRecognizerState::Failed);
    return;
  }
  if (down < touchesRequired_) return;
  start_ = locationInView(nullptr);
  if (timer_) timer_->invalidate();
  // A weak reference, so the timer does not keep the recogniser alive. The callback rechecks state
  // and touches, because either may have changed by the time it fires.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timer_ = threads::performAfterDelay(threads::RunLoop::main(), minimumPressDuration_, [weak] {
    auto self = weak.lock();
    if (self && self->state() == GestureRecognizerState::Possible && self->numberOfTouches() > 0) {
      self->setState(GestureRecognizerState::Began);
    }
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  const g::Point p = locationInView(nullptr);
  if (state() == GestureRecognizerState::Possible) {
    // Example: with an allowance of 10, a move of (6, 8) is exactly 10 and still passes, while (7,
    // 8) fails.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_) {
      if (timer_) timer_->invalidate();
      setState(GestureRecognizerState::Failed);
    }
  } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (timer_) timer_->invalidate();
  // Any lift ends a press under way, even when other fingers stay down.
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Ended);
  } else if (state() == GestureRecognizerState::Possible) {
    // Lifted before the duration elapsed: the press fails.
    setState(GestureRecognizerState::Failed);
  }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (timer_) timer_->invalidate();
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Cancelled);
  } else if (state() == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  }
}

void LongPressGestureRecognizer::reset() {
  // The base reset comes first, then the timer is dropped so no stale fire remains.
  GestureRecognizer::reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
}

}  // namespace platform::ui
