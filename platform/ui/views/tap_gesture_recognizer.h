// Recognises one or more taps with a number of fingers. Discrete: the
// actions run once, in state Recognized. A tap is short and still: every
// finger stays within kAllowableMovement of where it went down (a twist
// around a still midpoint is no tap), and no tap is held down longer than
// kMaximumPressDuration. Main thread only.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/threads/timer.h"
#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  // Longest wait between two taps of a multi-tap gesture, and the distance a
  // finger may wander, in seconds and points.
  static constexpr double kMaximumTapInterval = 0.35;
  static constexpr double kAllowableMovement = 10.0;
  // Longest a tap's fingers may stay down, in seconds: a press held longer
  // is something else (a long press, fingers resting on the screen).
  static constexpr double kMaximumPressDuration = 0.75;

  ~TapGestureRecognizer() override;

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

  graphics::Point locationInView(const View* view) const override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void fail();
  void armTimer();
  void armPressTimer();
  // Fails when `touch` wandered too far from where it went down.
  bool movedTooFar(const Touch& touch) const;

  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
  int tapsSeen_ = 0;
  int maxTouchesThisTap_ = 0;
  int touchesDown_ = 0;
  // Where each finger of the tap under way went down (window points); the
  // touches are only compared, never followed.
  std::vector<std::pair<const Touch*, graphics::Point>> fingerStarts_;
  // Midpoint of the first tap's fingers, which later taps must land near.
  graphics::Point firstTapLocation_;
  graphics::Point lastLocation_;
  std::shared_ptr<threads::Timer> timer_;
  std::shared_ptr<threads::Timer> pressTimer_;
};

}  // namespace platform::ui
