// Recognises a quick stroke in one of the allowed directions. Discrete.
// Main thread only.
#pragma once

#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

using SwipeDirection = unsigned;
inline constexpr SwipeDirection kSwipeDirectionRight = 1u << 0;
inline constexpr SwipeDirection kSwipeDirectionLeft = 1u << 1;
inline constexpr SwipeDirection kSwipeDirectionUp = 1u << 2;
inline constexpr SwipeDirection kSwipeDirectionDown = 1u << 3;

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  // Points the stroke must cover, and the time it may take.
  static constexpr double kMinimumDistance = 50.0;
  static constexpr double kMaximumDuration = 0.5;

  SwipeDirection direction() const { return direction_; }
  void setDirection(SwipeDirection direction) { direction_ = direction; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  bool check(bool final);

  SwipeDirection direction_ = kSwipeDirectionRight;
  int touchesRequired_ = 1;
  graphics::Point start_;
  double startTime_ = 0;
};

}  // namespace platform::ui
