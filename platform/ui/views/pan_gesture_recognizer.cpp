/*
 * Panning tracks the centroid of the tracked touches in window coordinates. Translation is the
 * last centroid minus the start centroid. When fingers join or leave, the start is shifted so the
 * translation does not jump. Velocity comes from the last move's displacement over the time since
 * the previous move. The vector helpers turn window-space vectors into a view's space for the
 * getters and back for setTranslation.
 */
#include "platform/ui/views/pan_gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// A window-space vector in `view`'s space (rotation and scale only).
g::Point vectorTo(const View* view, g::Point v) {
  // Converting both the origin and the tip and subtracting cancels the view's offset. Example:
  // with the view at (100, 50), (3, 4) maps to (-97, -46) minus (-100, -50), which is (3, 4).
  if (!view) return v;
  const g::Point o = view->convertPointFrom({0, 0}, nullptr);
  const g::Point p = view->convertPointFrom(v, nullptr);
  return {p.x - o.x, p.y - o.y};
}

g::Point vectorFrom(const View* view, g::Point v) {
  if (!view) return v;
  const g::Point o = view->convertPointTo({0, 0}, nullptr);
  const g::Point p = view->convertPointTo(v, nullptr);
  return {p.x - o.x, p.y - o.y};
}

}  // namespace

g::Point PanGestureRecognizer::centroid() const { return locationInView(nullptr); }

g::Point PanGestureRecognizer::translationInView(const View* view) const {
  // Example: start (10, 10) and last (40, 30) give (30, 20) in window space.
  return vectorTo(view, {lastCentroid_.x - startCentroid_.x, lastCentroid_.y - startCentroid_.y});
}

void PanGestureRecognizer::setTranslation(g::Point translation, const View* view) {
  const g::Point t = vectorFrom(view, translation);
  // Moves the start so that last minus start equals `t`. A zero translation puts the start at the
  // last centroid, and later moves count from there.
  startCentroid_ = {lastCentroid_.x - t.x, lastCentroid_.y - t.y};
}

g::Point PanGestureRecognizer::velocityInView(const View* view) const {
  // Moves only arrive while the finger moves, so the last measured speed
  // would outlive a pause; a resting finger has none.
  if (threads::Clock::now() - lastTime_ > kRestInterval) return {};
  return vectorTo(view, velocity_);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  // The count already includes the touches just begun, as handleTouches tracks them before this
  // call.
  const int count = static_cast<int>(numberOfTouches());
  if (count > maxTouches_) {
    // Too many fingers: a pan under way ends, and one not yet begun fails.
    endOrFail();
    return;
  }
  const g::Point c = centroid();
  // All tracked touches are new, so this is a fresh start with no velocity.
  if (count == static_cast<int>(touches.size())) {
    startCentroid_ = lastCentroid_ = c;
    velocity_ = {};
  } else {
    // Another finger joined: keep the translation continuous.
    const g::Point t{lastCentroid_.x - startCentroid_.x, lastCentroid_.y - startCentroid_.y};
    lastCentroid_ = c;
    startCentroid_ = {c.x - t.x, c.y - t.y};
  }
  lastTime_ = threads::Clock::now();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
  const g::Point c = centroid();
  const double now = threads::Clock::now();
  const double dt = now - lastTime_;
  // Two moves with the same timestamp would divide by zero; the old velocity is kept instead.
  if (dt > 0) {
    velocity_ = {(c.x - lastCentroid_.x) / dt, (c.y - lastCentroid_.y) / dt};
    lastTime_ = now;
  }
  lastCentroid_ = c;
  if (state() == GestureRecognizerState::Possible) {
    const int count = static_cast<int>(numberOfTouches());
    // Fewer fingers than the minimum: the pan keeps waiting.
    if (count < minTouches_) return;
    // The threshold is not subtracted: a move of (6, 8) begins the pan with a translation of 10
    // already counted.
    if (std::hypot(c.x - startCentroid_.x, c.y - startCentroid_.y) >= kBeginThreshold) {
      setState(GestureRecognizerState::Began);
    }
  } else if (isInProgress()) {
    setState(GestureRecognizerState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
  // The ending touches are still tracked here, so they are subtracted from the count.
  const std::size_t remaining = numberOfTouches() - touches.size();
  if (remaining == 0) {
    // An ongoing pan ends; one that never began fails.
    finishContinuousGesture(GestureRecognizerState::Ended);
    return;
  }
  // A finger lifted while others stay: keep the translation continuous.
  double x = 0, y = 0;
  // The remaining fingers' centroid is summed by hand, because centroid() would still include the
  // lifting ones.
  for (const auto& t : trackedTouches()) {
    if (std::find(touches.begin(), touches.end(), t) != touches.end()) continue;
    const g::Point p = t->locationInView(nullptr);
    x += p.x;
    y += p.y;
  }
  const g::Point c{x / remaining, y / remaining};
  const g::Point tr{lastCentroid_.x - startCentroid_.x, lastCentroid_.y - startCentroid_.y};
  lastCentroid_ = c;
  startCentroid_ = {c.x - tr.x, c.y - tr.y};
  // Dropping below the minimum ends a pan under way; a pan still Possible just waits.
  if (isInProgress() && static_cast<int>(remaining) < minTouches_) setState(GestureRecognizerState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  finishContinuousGesture(GestureRecognizerState::Cancelled);
}

void PanGestureRecognizer::reset() {
  GestureRecognizer::reset();
  // Clears the points and the time so the next gesture starts from zero.
  startCentroid_ = lastCentroid_ = velocity_ = translationBase_ = {};
  lastTime_ = 0;
}

}  // namespace platform::ui
