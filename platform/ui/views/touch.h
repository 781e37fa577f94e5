// Touches and the events that carry them. A Touch is one finger from down
// to up; the display makes them and the application delivers them to the
// hit-tested view and its gesture recognisers. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/geometry.h"

namespace platform::ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
 public:
  Touch() = default;
  Touch(const Touch&) = delete;
  Touch& operator=(const Touch&) = delete;

  TouchPhase phase() const { return phase_; }
  // Taps in quick succession at about the same place (1 for a first tap).
  int tapCount() const { return tapCount_; }
  // Clock time of the last change.
  double timestamp() const { return timestamp_; }
  // The view the touch began in (hit-tested) and its window.
  std::shared_ptr<View> view() const { return view_.lock(); }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  // The location in `view`'s coordinates (the window's when null).
  graphics::Point locationInView(const View* view) const;
  graphics::Point previousLocationInView(const View* view) const;
  // The recognisers that receive this touch.
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }

  // --- Set by the event machinery ---
  graphics::Point windowLocation() const { return location_; }
  void setPhase(TouchPhase phase) { phase_ = phase; }
  void setTapCount(int count) { tapCount_ = count; }
  void setTimestamp(double t) { timestamp_ = t; }
  void setView(std::weak_ptr<View> view) { view_ = std::move(view); }
  void setWindow(std::weak_ptr<Window> window) { window_ = std::move(window); }
  // Moves the touch; the old location becomes the previous one.
  void moveTo(graphics::Point windowLocation);
  void setLocation(graphics::Point windowLocation) { location_ = previous_ = windowLocation; }
  std::vector<std::shared_ptr<GestureRecognizer>>& mutableGestureRecognizers() { return recognizers_; }
  // The touch's delivery to its view was cancelled by a recogniser.
  bool deliveryCancelled() const { return deliveryCancelled_; }
  void setDeliveryCancelled(bool value) { deliveryCancelled_ = value; }
  // The view has been told touchesBegan for this touch.
  bool deliveredToView() const { return deliveredToView_; }
  void setDeliveredToView(bool value) { deliveredToView_ = value; }

 private:
  TouchPhase phase_ = TouchPhase::Began;
  int tapCount_ = 1;
  double timestamp_ = 0;
  graphics::Point location_;
  graphics::Point previous_;
  std::weak_ptr<View> view_;
  std::weak_ptr<Window> window_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  bool deliveryCancelled_ = false;
  bool deliveredToView_ = false;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// All touches on screen at the moment of one change.
class Event {
 public:
  double timestamp() const { return timestamp_; }
  const TouchSet& allTouches() const { return touches_; }
  // Touches whose hit-tested view is `view`.
  TouchSet touchesForView(const View* view) const;

  void setTimestamp(double t) { timestamp_ = t; }
  void setTouches(TouchSet touches) { touches_ = std::move(touches); }

 private:
  double timestamp_ = 0;
  TouchSet touches_;
};

}  // namespace platform::ui
