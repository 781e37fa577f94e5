// Turns finger positions in screen points into touch events for the
// application: tracks which fingers are down, gives each new touch its
// window and tap count, and hands every change to Application::sendEvent.
// Both displays feed it (tests through the headless display, the mouse
// through the windowed one). Where the display draws the status bar, a
// finger that comes down on it is the status bar's, not the application's:
// its tap scrolls the key window's scroll view to the top
// (ScrollView::scrollToTopForStatusBarTap). Main thread only. Not copyable.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/views/touch.h"

namespace platform::ui {

class Display;

class TouchInjector {
 public:
  struct FingerChange {
    int finger;
    graphics::Point point;  // screen points
    TouchPhase phase;       // Began, Moved, Ended or Cancelled
  };

  // `display`, when given, must outlive the injector; it tells whether a
  // status bar is drawn.
  explicit TouchInjector(const Display* display = nullptr) : display_(display) {}
  TouchInjector(const TouchInjector&) = delete;
  TouchInjector& operator=(const TouchInjector&) = delete;

  // Several fingers changing at once make one event. A Began for a finger
  // already down, or a move or lift of a finger that is not down, is ignored.
  // `happenedAt` is when the change happened on the platform clock, when
  // the display knows it was earlier than now (a window system's event
  // read late); it stamps the touches.
  void send(const std::vector<FingerChange>& changes, std::optional<double> happenedAt = std::nullopt);
  // Cancels `finger` where it is; nothing when it is not down.
  void cancel(int finger);
  // Cancels every finger that is down.
  void cancelAll();
  // A finger on the status bar counts as down too.
  bool isDown(int finger) const { return touches_.count(finger) != 0 || statusBarFinger_ == finger; }
  bool anyDown() const { return !touches_.empty() || statusBarFinger_.has_value(); }

 private:
  std::shared_ptr<Touch> touchForFinger(int finger) const;
  void deliver(const std::vector<std::shared_ptr<Touch>>& changed);

  bool onStatusBar(graphics::Point p) const;
  // True when the change belongs to the status bar (and was handled).
  bool statusBarTakes(const FingerChange& change);

  const Display* display_ = nullptr;
  std::map<int, std::shared_ptr<Touch>> touches_;
  std::optional<int> statusBarFinger_;
  graphics::Point statusBarDown_;
  graphics::Point lastTapPoint_;
  double lastTapTime_ = -1e9;
  int lastTapCount_ = 0;
};

}  // namespace platform::ui
