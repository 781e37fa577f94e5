// Recognises two fingers turning around each other. Continuous; rotation
// in radians since the gesture began (positive clockwise on screen).
// Main thread only.
#pragma once

#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

class RotationGestureRecognizer : public GestureRecognizer {
 public:
  double rotation() const { return rotation_; }
  void setRotation(double radians);
  double velocity() const { return velocity_; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  double angle() const;

  double rotation_ = 0;
  double velocity_ = 0;
  double startAngle_ = 0;
  double lastTime_ = 0;
};

}  // namespace platform::ui
