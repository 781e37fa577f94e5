/*
 * Turns the angle of the line between exactly two touches into a rotation since a start angle. The
 * start angle is taken when the second finger lands, minus the current rotation so a preset
 * rotation carries on. Moves report Began once the rotation reaches the threshold and Changed
 * after that, with a velocity in radians per second.
 */
#include "platform/ui/views/rotation_gesture_recognizer.h"

#include <cmath>
#include <numbers>

#include "platform/threads/clock.h"

namespace platform::ui {

namespace {
constexpr double kRotationBeginThreshold = 0.05;  // radians of turn before the gesture begins
// Brings an angle into the range -pi to pi, so 3.5 becomes 3.5 - 2pi, about -2.78.
double wrap(double a) {
  while (a > std::numbers::pi) a -= 2 * std::numbers::pi;
  while (a < -std::numbers::pi) a += 2 * std::numbers::pi;
  return a;
}
}  // namespace

double RotationGestureRecognizer::angle() const {
  const auto a = locationOfTouch(0, nullptr), b = locationOfTouch(1, nullptr);
  return std::atan2(b.y - a.y, b.x - a.x);
}

void RotationGestureRecognizer::setRotation(double radians) {
  rotation_ = radians;
  if (numberOfTouches() >= 2) startAngle_ = angle() - radians;
}

void RotationGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (numberOfTouches() > 2) {
    endOrFail();
    return;
  }
  if (numberOfTouches() == 2) {
    startAngle_ = angle() - rotation_;
    lastTime_ = threads::Clock::now();
  }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (numberOfTouches() != 2) return;
  // Only the step since the last update is wrapped, so the rotation can grow past pi over several
  // moves. With rotation 3.0, after atan2 jumps past pi, angle minus start reads about -3.0. The
  // step is then -6.0, which wraps to about 0.28, and the rotation becomes about 3.28.
  const double r = rotation_ + wrap(angle() - startAngle_ - rotation_);
  const double now = threads::Clock::now();
  const bool beginning = state() == GestureRecognizerState::Possible;
  if (!beginning && !isInProgress()) return;
  if (beginning && std::fabs(r) < kRotationBeginThreshold) return;
  if (now > lastTime_) velocity_ = (r - rotation_) / (now - lastTime_);
  lastTime_ = now;
  rotation_ = r;
  setState(beginning ? GestureRecognizerState::Began : GestureRecognizerState::Changed);
}

void RotationGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  finishContinuousGesture(GestureRecognizerState::Ended);
}

void RotationGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  finishContinuousGesture(GestureRecognizerState::Cancelled);
}

void RotationGestureRecognizer::reset() {
  GestureRecognizer::reset();
  rotation_ = 0;
  velocity_ = 0;
  startAngle_ = 0;
}

}  // namespace platform::ui
