// Recognises one or more taps with a number of fingers. Discrete: the
// actions run once, in state Recognized. Main thread only.
#pragma once

#include <memory>

#include "platform/threads/timer.h"
#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  // Longest wait between two taps of a multi-tap gesture, and the distance a
  // finger may wander, in seconds and points.
  static constexpr double kMaximumTapInterval = 0.35;
  static constexpr double kAllowableMovement = 10.0;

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

  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
  int tapsSeen_ = 0;
  int maxTouchesThisTap_ = 0;
  int touchesDown_ = 0;
  graphics::Point start_;
  graphics::Point lastLocation_;
  std::shared_ptr<threads::Timer> timer_;
};

}  // namespace platform::ui
