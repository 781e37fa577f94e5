// Recognises fingers held still for a while (measured on the platform
// clock). Continuous: Began after the duration, Changed on movement, Ended
// on lift. Main thread only.
#pragma once

#include <memory>

#include "platform/threads/timer.h"
#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  ~LongPressGestureRecognizer() override;

  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
  // Points a finger may move before the press fails (before it began).
  double allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(double points) { allowableMovement_ = points; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  double minimumPressDuration_ = 0.5;
  int touchesRequired_ = 1;
  double allowableMovement_ = 10;
  graphics::Point start_;
  std::shared_ptr<threads::Timer> timer_;
};

}  // namespace platform::ui
