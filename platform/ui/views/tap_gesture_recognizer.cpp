/*
 * Counts taps made with a fixed number of fingers. Each tap is judged when its last finger lifts,
 * against its peak finger count, the movement of each finger and its distance from the first tap.
 * The gesture fails on too many fingers, on a press held past kMaximumPressDuration, or on a gap
 * between taps longer than kMaximumTapInterval. Both timer callbacks hold only a weak reference.
 */
#include "platform/ui/views/tap_gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/perform.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

TapGestureRecognizer::~TapGestureRecognizer() {
  if (timer_) timer_->invalidate();
  if (pressTimer_) pressTimer_->invalidate();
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
  if (pressTimer_) pressTimer_->invalidate();
  pressTimer_.reset();
  setInSequence(false);
  setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::armTimer() {
  if (timer_) timer_->invalidate();
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  // Fails only a recogniser still in Possible; a finger landing cancels this timer in
  // touchesBegan.
  timer_ = threads::performAfterDelay(threads::RunLoop::main(), kMaximumTapInterval, [weak] {
    auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
    if (self && self->state() == GestureRecognizerState::Possible) self->fail();
  });
}

void TapGestureRecognizer::armPressTimer() {
  if (pressTimer_) pressTimer_->invalidate();
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  pressTimer_ = threads::performAfterDelay(threads::RunLoop::main(), kMaximumPressDuration, [weak] {
    auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
    // Fails only while fingers are still down; touchesEnded also cancels this timer after the last
    // lift.
    if (self && self->state() == GestureRecognizerState::Possible && self->touchesDown_ > 0) self->fail();
  });
}

bool TapGestureRecognizer::movedTooFar(const Touch& touch) const {
  for (const auto& [finger, start] : fingerStarts_) {
    if (finger != &touch) continue;
    const g::Point p = touch.windowLocation();
    return std::hypot(p.x - start.x, p.y - start.y) > kAllowableMovement;
  }
  return false;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (touchesDown_ == 0) {
    fingerStarts_.clear();
    armPressTimer();
  }
  for (const auto& touch : touches) fingerStarts_.emplace_back(touch.get(), touch->windowLocation());
  touchesDown_ += static_cast<int>(touches.size());
  maxTouchesThisTap_ = std::max(maxTouchesThisTap_, touchesDown_);
  lastLocation_ = GestureRecognizer::locationInView(nullptr);
  // With touchesRequired_ 2, a third finger down fails the gesture before anything lifts.
  if (touchesDown_ > touchesRequired_) fail();
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
  lastLocation_ = GestureRecognizer::locationInView(nullptr);
  for (const auto& touch : touches) {
    if (movedTooFar(*touch)) {
      fail();
      return;
    }
  }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    if (movedTooFar(*touch)) {
      fail();
      return;
    }
  }
  // The tap is complete only when the count reaches zero; lifting one of two fingers returns here
  // and keeps the press timer running.
  touchesDown_ -= static_cast<int>(touches.size());
  if (touchesDown_ > 0) return;
  touchesDown_ = 0;
  if (pressTimer_) pressTimer_->invalidate();
  pressTimer_.reset();
  // The peak count decides, not the count at lift: two fingers landing one after the other still
  // make a two-finger tap, and a tap that never reached two fingers fails.
  if (maxTouchesThisTap_ != touchesRequired_) {
    fail();
    return;
  }
  maxTouchesThisTap_ = 0;
  // Where this tap was: the midpoint of its fingers as they went down.
  g::Point where{0, 0};
  // Each start is divided by the count before it is added: starts (0,0) and (20,10) give the
  // midpoint (10,5).
  for (const auto& [finger, start] : fingerStarts_) {
    where.x += start.x / static_cast<double>(fingerStarts_.size());
    where.y += start.y / static_cast<double>(fingerStarts_.size());
  }
  // Later taps are measured from the first tap's midpoint, not the previous tap's, and fail beyond
  // 20 points, twice the allowable movement.
  if (tapsSeen_ == 0) {
    firstTapLocation_ = where;
  } else if (std::hypot(where.x - firstTapLocation_.x, where.y - firstTapLocation_.y) > kAllowableMovement * 2) {
    fail();
    return;
  }
  ++tapsSeen_;
  if (tapsSeen_ >= tapsRequired_) {
    setInSequence(false);
    setState(GestureRecognizerState::Recognized);
    return;
  }
  // Marks the recogniser in sequence and arms the interval timer, which fails it unless the next
  // finger lands within kMaximumTapInterval.
  setInSequence(true);
  armTimer();
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { fail(); }

void TapGestureRecognizer::reset() {
  GestureRecognizer::reset();
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (pressTimer_) pressTimer_->invalidate();
  pressTimer_.reset();
  tapsSeen_ = 0;
  maxTouchesThisTap_ = 0;
  touchesDown_ = 0;
  fingerStarts_.clear();
}

}  // namespace platform::ui
