// Recognises dragging fingers. Continuous: Began once they moved past a
// small threshold, Changed on each move, Ended on lift. Translation and
// velocity are measured in a view's coordinates. Main thread only.
#pragma once

#include <limits>

#include "platform/ui/views/gesture_recognizer.h"

namespace platform::ui {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  // Distance in points before a pan begins.
  static constexpr double kBeginThreshold = 10.0;

  int minimumNumberOfTouches() const { return minTouches_; }
  void setMinimumNumberOfTouches(int n) { minTouches_ = n < 1 ? 1 : n; }
  int maximumNumberOfTouches() const { return maxTouches_; }
  void setMaximumNumberOfTouches(int n) { maxTouches_ = n; }

  // Movement of the centroid since the gesture began (or since the last
  // setTranslation), in `view`'s coordinate space.
  graphics::Point translationInView(const View* view) const;
  void setTranslation(graphics::Point translation, const View* view);
  // Points per second, from the recent moves. Zero once the fingers have
  // rested for kRestInterval, so a drag held still before the lift does not
  // fling.
  graphics::Point velocityInView(const View* view) const;
  static constexpr double kRestInterval = 0.1;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  graphics::Point centroid() const;

  int minTouches_ = 1;
  int maxTouches_ = std::numeric_limits<int>::max();
  graphics::Point startCentroid_;   // window coordinates
  graphics::Point lastCentroid_;
  double lastTime_ = 0;
  graphics::Point velocity_;        // window coordinates per second
  graphics::Point translationBase_; // window-space translation set by setTranslation
};

}  // namespace platform::ui
