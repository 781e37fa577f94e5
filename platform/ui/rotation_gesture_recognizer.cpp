/*
 * Measures how far the line between two touches has turned since the gesture started. touchesBegan
 * fixes a start angle, and touchesMoved adds each step's wrapped change to rotation_. The gesture
 * begins only past 0.05 radians. A third touch ends an active gesture or fails a possible one.
 */
#include "platform/ui/rotation_gesture_recognizer.h"

#include <cmath>
#include <numbers>

#include "platform/threads/clock.h"

namespace platform::ui {

namespace {
constexpr double kBeginThreshold = 0.05;  // radians of turn before the gesture begins
bool active(GestureRecognizerState s) {
  return s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed;
}
// Brings an angle into -π..π, so a step across the seam of atan2 counts the short way round.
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
  // Rebases the start angle so that the next move continues from the new rotation.
  if (numberOfTouches() >= 2) startAngle_ = angle() - radians;
}

void RotationGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  if (numberOfTouches() > 2) {
    if (active(state())) setState(GestureRecognizerState::Ended);
    else setState(GestureRecognizerState::Failed);
    return;
  }
  if (numberOfTouches() == 2) {
    // Maps the fingers' current angle to the current rotation: angle 1.0 with rotation 0.3 gives
    // start 0.7.
    startAngle_ = angle() - rotation_;
    lastTime_ = threads::Clock::now();
  }
}

void RotationGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  if (numberOfTouches() != 2) return;
  // Adds only the wrapped step, so the rotation can pass π. Example: rotation 3.0 and a raw angle
  // 3.1 below the start give wrap(-6.1) ≈ 0.18, so r ≈ 3.18.
  const double r = rotation_ + wrap(angle() - startAngle_ - rotation_);
  const double now = threads::Clock::now();
  if (state() == GestureRecognizerState::Possible) {
    if (std::fabs(r) < kBeginThreshold) return;
    // Skipped when the clock has not advanced, which avoids a division by zero.
    if (now > lastTime_) velocity_ = (r - rotation_) / (now - lastTime_);
    lastTime_ = now;
    rotation_ = r;
    setState(GestureRecognizerState::Began);
  } else if (active(state())) {
    if (now > lastTime_) velocity_ = (r - rotation_) / (now - lastTime_);
    lastTime_ = now;
    rotation_ = r;
    setState(GestureRecognizerState::Changed);
  }
}

void RotationGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (active(state())) setState(GestureRecognizerState::Ended);
  else if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void RotationGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (active(state())) setState(GestureRecognizerState::Cancelled);
  else if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

void RotationGestureRecognizer::reset() {
  GestureRecognizer::reset();
  rotation_ = 0;
  velocity_ = 0;
  startAngle_ = 0;
}

}  // namespace platform::ui
