// Recognises two fingers moving apart or together. Continuous; scale is
// the distance between the fingers relative to when the pinch began.
// Main thread only.
#pragma once

#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  double scale() const { return scale_; }
  void setScale(double scale);
  // Scale factor per second.
  double velocity() const { return velocity_; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  double distance() const;

  double scale_ = 1;
  double velocity_ = 0;
  double startDistance_ = 0;
  double lastTime_ = 0;
};

}  // namespace platform::ui
