/*
 * Records where and when the touches went down, then checks each move and the lift. The gesture
 * fails once it lasts longer than kMaximumDuration or the finger count differs from the required
 * one. It is decided as soon as the stroke covers kMinimumDistance along its dominant axis.
 * Recognition needs that direction in the allowed mask and little drift across the axis, and a
 * lift short of the distance fails.
 */
#include "platform/ui/views/swipe_gesture_recognizer.h"

#include <cmath>

#include "platform/threads/clock.h"

namespace platform::ui {

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (static_cast<int>(numberOfTouches()) > touchesRequired_) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  start_ = locationInView(nullptr);
  startTime_ = threads::Clock::now();
}

bool SwipeGestureRecognizer::check(bool final) {
  if (state() != GestureRecognizerState::Possible) return false;
  if (threads::Clock::now() - startTime_ > kMaximumDuration ||
      static_cast<int>(numberOfTouches()) != touchesRequired_) {
    setState(GestureRecognizerState::Failed);
    return false;
  }
  const auto p = locationInView(nullptr);
  const double dx = p.x - start_.x, dy = p.y - start_.y;
  // Ties go to horizontal: with dx 60 and dy 60 the stroke counts as horizontal, and the 60 across
  // exceeds half of 60, so it fails.
  const bool horizontal = std::fabs(dx) >= std::fabs(dy);
  const double along = horizontal ? std::fabs(dx) : std::fabs(dy);
  if (along >= kMinimumDistance) {
    SwipeDirection d;
    if (horizontal) d = dx > 0 ? kSwipeDirectionRight : kSwipeDirectionLeft;
    else d = dy > 0 ? kSwipeDirectionDown : kSwipeDirectionUp;
    // A stroke that wanders off its axis is not a swipe.
    const double across = horizontal ? std::fabs(dy) : std::fabs(dx);
    // The direction is tested as a bit against the mask, so a mask of Left | Right accepts both
    // horizontal strokes.
    if ((d & direction_) && across <= along / 2) {
      setState(GestureRecognizerState::Recognized);
      return true;
    }
    setState(GestureRecognizerState::Failed);
    return false;
  }
  if (final) setState(GestureRecognizerState::Failed);
  return false;
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event&) { check(false); }

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) { check(true); }

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::reset() {
  GestureRecognizer::reset();
  start_ = {};
  startTime_ = 0;
}

}  // namespace platform::ui
