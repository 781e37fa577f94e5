/*
 * Turns the distance between exactly two touches into a scale relative to a start distance. The
 * start distance is taken when the second finger lands, divided by the current scale so a preset
 * scale carries on. Moves then report Began once the distance has shifted by the threshold, and
 * Changed after that.
 */
#include "platform/ui/views/pinch_gesture_recognizer.h"

#include <cmath>

#include "platform/threads/clock.h"

namespace platform::ui {

namespace {
constexpr double kPinchBeginThreshold = 5.0;  // points the finger distance must change first
}  // namespace

double PinchGestureRecognizer::distance() const {
  if (numberOfTouches() < 2) return 0;
  const auto a = locationOfTouch(0, nullptr), b = locationOfTouch(1, nullptr);
  return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(double scale) {
  if (!(scale > 0)) return;
  scale_ = scale;
  // At 200 points apart, setScale(2) makes the start distance 100, so the current distance reads
  // as the new scale.
  if (numberOfTouches() >= 2) startDistance_ = distance() / scale;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (numberOfTouches() > 2) {
    endOrFail();
    return;
  }
  if (numberOfTouches() == 2) {
    startDistance_ = distance() / scale_;
    lastTime_ = threads::Clock::now();
  }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (numberOfTouches() != 2 || startDistance_ <= 0) return;
  const double d = distance();
  const double s = d / startDistance_;
  const double now = threads::Clock::now();
  const bool beginning = state() == GestureRecognizerState::Possible;
  if (!beginning && !isInProgress()) return;
  // Compares against the distance at the current scale: with start 100 and scale 1, a distance of
  // 104 does not begin the pinch but 105 does.
  if (beginning && std::fabs(d - startDistance_ * scale_) < kPinchBeginThreshold) return;
  // Scale change per second since the last update; equal timestamps keep the previous velocity
  // instead of dividing by zero.
  if (now > lastTime_) velocity_ = (s - scale_) / (now - lastTime_);
  lastTime_ = now;
  scale_ = s;
  setState(beginning ? GestureRecognizerState::Began : GestureRecognizerState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  finishContinuousGesture(GestureRecognizerState::Ended);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  finishContinuousGesture(GestureRecognizerState::Cancelled);
}

void PinchGestureRecognizer::reset() {
  GestureRecognizer::reset();
  scale_ = 1;
  velocity_ = 0;
  startDistance_ = 0;
}

}  // namespace platform::ui
