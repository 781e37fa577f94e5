/*
 * Turns each batch of finger changes, given in screen points, into one application event, and
 * keeps a map from finger to its live Touch. A Began that the status bar does not claim creates a
 * Touch in the window under the point, with a location in that window's coordinates. Its tap count
 * carries on from the last lift when that lift was close enough in time and space. deliver sends
 * every tracked touch, marking those not in the batch Stationary; only afterwards are ended or
 * cancelled fingers dropped and the last tap remembered.
 */
#include "platform/ui/displays/touch_injector.h"

#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/displays/display.h"
#include "platform/ui/displays/keyboard_focus.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {
// Taps closer in time and space than these count as one multi-tap.
constexpr double kMultiTapInterval = 0.35;
// Compared against raw change points, so this distance is in screen points, not window points.
constexpr double kMultiTapDistance = 20;
// A status-bar touch that strays further than this is no tap.
constexpr double kStatusBarTapSlop = 20;
}  // namespace

bool TouchInjector::onStatusBar(g::Point p) const {
  const Application& app = Application::sharedApplication();
  // The status bar counts only in portrait, as the band from y = 0 up to kStatusBarHeight.
  return display_ && display_->drawsStatusBar() && !app.isStatusBarHidden() &&
         app.statusBarOrientation() == InterfaceOrientation::Portrait && p.y >= 0 && p.y < kStatusBarHeight;
}

bool TouchInjector::statusBarTakes(const FingerChange& change) {
  if (change.phase == TouchPhase::Began) {
    // The bar claims a finger only when no application touch is down and it holds none already, so
    // a second finger landing on it goes to the application.
    if (!touches_.empty() || statusBarFinger_ || !onStatusBar(change.point)) return false;
    statusBarFinger_ = change.finger;
    statusBarDown_ = change.point;
    return true;
  }
  // A finger whose Began the bar refused stays with the application for all its later phases.
  if (statusBarFinger_ != change.finger) return false;
  if (change.phase == TouchPhase::Moved) return true;
  statusBarFinger_.reset();
  // Only Ended within the slop is a tap: down at (100,10), up at (112,26) is a distance of exactly
  // 20, still a tap.
  const bool tap = change.phase == TouchPhase::Ended &&
                   std::hypot(change.point.x - statusBarDown_.x, change.point.y - statusBarDown_.y) <= kStatusBarTapSlop;
  if (tap) {
    if (auto window = Application::sharedApplication().keyWindow()) ScrollView::scrollToTopForStatusBarTap(*window);
  }
  return true;
}

std::shared_ptr<Touch> TouchInjector::touchForFinger(int finger) const {
  auto it = touches_.find(finger);
  return it == touches_.end() ? nullptr : it->second;
}

void TouchInjector::send(const std::vector<FingerChange>& changes, std::optional<double> happenedAt) {
  assertMainThread();
  // Clamping to now keeps a late-read platform stamp from dating touches in the future.
  const double now = std::min(happenedAt.value_or(threads::Clock::now()), threads::Clock::now());
  std::vector<std::shared_ptr<Touch>> changed;
  for (const auto& change : changes) {
    if (statusBarTakes(change)) continue;
    auto touch = touchForFinger(change.finger);
    if (change.phase == TouchPhase::Began) {
      if (touch) continue;
      // A finger takes over from the keyboard.
      clearKeyboardFocus();
      touch = std::make_shared<Touch>();
      auto window = Application::sharedApplication().windowForPoint(change.point);
      g::Point local = change.point;
      if (window) {
        // Screen to window coordinates through the inverse of the window layer's transform; with
        // no window the screen point is kept.
        local = g::apply(g::invert(window->layer()->transformToSuperlayer()), change.point);
        touch->setWindow(window);
      }
      touch->setLocation(local);
      if (auto* observer = accessibilityObserver(); observer && window) {
        if (auto touched = window->hitTest(local, nullptr)) observer->accessibilityTouchBegan(touched);
      }
      // Example: a lift at t = 1.00 with count 1, then a Began at 1.30 within 20 points gives
      // count 2; at 1.40 it gives 1. The -1e9 start keeps the first tap from ever counting as a
      // repeat.
      const bool repeat = now - lastTapTime_ <= kMultiTapInterval &&
                          std::hypot(change.point.x - lastTapPoint_.x, change.point.y - lastTapPoint_.y) <=
                              kMultiTapDistance;
      touch->setTapCount(repeat ? lastTapCount_ + 1 : 1);
      touches_[change.finger] = touch;
    } else {
      if (!touch) continue;
      auto window = touch->window();
      g::Point local = change.point;
      if (window) local = g::apply(g::invert(window->layer()->transformToSuperlayer()), change.point);
      touch->moveTo(local);
    }
    touch->setPhase(change.phase);
    touch->setTimestamp(now);
    changed.push_back(touch);
  }
  if (changed.empty()) return;
  deliver(changed);
  // Removal waits until after deliver so that ending touches are still in the event; the tap point
  // is kept in screen points to match later Began points.
  for (const auto& change : changes) {
    if (change.phase != TouchPhase::Ended && change.phase != TouchPhase::Cancelled) continue;
    auto touch = touchForFinger(change.finger);
    if (!touch) continue;
    if (change.phase == TouchPhase::Ended) {
      lastTapTime_ = now;
      lastTapPoint_ = change.point;
      lastTapCount_ = touch->tapCount();
    }
    touches_.erase(change.finger);
  }
}

void TouchInjector::cancel(int finger) {
  if (statusBarFinger_ == finger) {
    statusBarFinger_.reset();
    return;
  }
  auto touch = touchForFinger(finger);
  if (!touch) return;
  auto window = touch->window();
  g::Point screen = touch->windowLocation();
  if (window) screen = g::apply(window->layer()->transformToSuperlayer(), screen);
  // send takes screen points, so the window location is mapped back through the layer's transform.
  send({{finger, screen, TouchPhase::Cancelled}});
}

void TouchInjector::cancelAll() {
  std::vector<int> down;
  // The fingers are copied first, because cancel erases entries from touches_.
  for (const auto& [finger, touch] : touches_) down.push_back(finger);
  for (int finger : down) cancel(finger);
}

void TouchInjector::deliver(const std::vector<std::shared_ptr<Touch>>& changed) {
  Event event;
  event.setTimestamp(threads::Clock::now());
  TouchSet all;
  for (auto& [finger, touch] : touches_) {
    const bool isChanged = std::find(changed.begin(), changed.end(), touch) != changed.end();
    if (!isChanged) touch->setPhase(TouchPhase::Stationary);
    all.push_back(touch);
  }
  event.setTouches(all);
  Application::sharedApplication().sendEvent(event);
}

}  // namespace platform::ui
