/*
 * Drives the UI without a real screen: it sizes the shared main screen, renders views into images
 * saved as PNG files, and turns scripted finger actions into touch events for the application.
 * Touches are kept per finger number from Began until their Ended or Cancelled change has been
 * delivered, and the last ended tap decides whether the next press counts as a repeat. Gesture
 * helpers call settle() after each event so queued run-loop work runs, and step() advances a test
 * clock between moves.
 */
#include "platform/ui/headless_display.h"

#include <cmath>
#include <cstdlib>

#include "platform/graphics/context.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/compositor.h"
#include "platform/ui/animation_engine.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {
// Taps closer in time and space than these count as one multi-tap.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 20;
}  // namespace

// Scale is set before size on the process-wide main screen, and size() and scale() read that same
// screen back.
HeadlessDisplay::HeadlessDisplay(g::Size size, double scale) {
  assertMainThread();
  Screen::mainScreen().setScale(scale);
  Screen::mainScreen().setSize(size);
}

HeadlessDisplay::~HeadlessDisplay() = default;

g::Size HeadlessDisplay::size() const { return Screen::mainScreen().bounds().size; }
double HeadlessDisplay::scale() const { return Screen::mainScreen().scale(); }

g::Image HeadlessDisplay::snapshotView(const std::shared_ptr<View>& view) {
  // Animations and window and subtree display preparation are brought up to date first, so the
  // image shows the current state; a null view gives an empty image.
  assertMainThread();
  if (!view) return {};
  detail::finishDueAnimations();
  prepareWindowsForDisplay();
  view->prepareSubtreeForDisplay();
  const g::Rect b = view->bounds();
  g::Context context(b.size, scale(), false);
  // The context covers only the view's bounds, so shifting by the negative bounds origin puts that
  // origin at the context's (0, 0); bounds at (10, 20) draw their point (10, 20) there.
  context.translateCTM(-b.origin.x, -b.origin.y);
  detail::RenderOptions options;
  options.ownGeometry = false;
  detail::renderLayer(*view->layer(), context, options);
  return context.makeImage();
}

std::filesystem::path HeadlessDisplay::writeSnapshot(const std::string& name) {
  const char* dir = std::getenv("COURIER_ARTIFACT_DIR");
  // Falls back to the temporary directory when the variable is unset or empty; a failure to create
  // the folder is not reported here.
  std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Only the file name part of `name` is used, so a name cannot climb out
  // of the artifact folder.
  std::filesystem::path file = folder / (std::filesystem::path(name).filename().string() + ".png");
  snapshot().writePNG(file);
  return file;
}

std::shared_ptr<Touch> HeadlessDisplay::touchForFinger(int finger) {
  auto it = touches_.find(finger);
  return it == touches_.end() ? nullptr : it->second;
}

// Incoming points are in screen coordinates and are converted into the touched window's. Ended and
// cancelled touches stay in the map while the event is delivered, so they go out with their final
// phase, and are removed only afterwards.
void HeadlessDisplay::sendTouches(const std::vector<FingerChange>& changes) {
  assertMainThread();
  const double now = threads::Clock::now();
  std::vector<std::shared_ptr<Touch>> changed;
  for (const auto& change : changes) {
    auto touch = touchForFinger(change.finger);
    if (change.phase == TouchPhase::Began) {
      if (touch) continue;  // that finger is already down
      touch = std::make_shared<Touch>();
      auto window = Application::sharedApplication().windowForPoint(change.point);
      g::Point local = change.point;
      if (window) {
        local = g::apply(g::invert(window->layer()->transformToSuperlayer()), change.point);
        touch->setWindow(window);
      }
      touch->setLocation(local);
      // A repeat needs both at most 0.35 s and at most 20 points from the last ended tap, in
      // screen coordinates: after a tap ended at time 1.0 at (100, 100) with count 1, a press at
      // 1.2 at (110, 105), about 11.2 points away, gets count 2.
      const bool repeat = now - lastTapTime_ <= kMultiTapInterval &&
                          std::hypot(change.point.x - lastTapPoint_.x, change.point.y - lastTapPoint_.y) <=
                              kMultiTapDistance;
      touch->setTapCount(repeat ? lastTapCount_ + 1 : 1);
      touches_[change.finger] = touch;
    } else {
      if (!touch) continue;  // a move or lift of a finger that is not down
      auto window = touch->window();
      g::Point local = change.point;
      if (window) local = g::apply(g::invert(window->layer()->transformToSuperlayer()), change.point);
      touch->moveTo(local);
    }
    touch->setPhase(change.phase);
    touch->setTimestamp(now);
    changed.push_back(touch);
  }
  // Nothing is sent when every change was ignored, such as a second Began for a finger already
  // down.
  if (changed.empty()) return;
  deliver(changed);
  // Only Ended feeds the multi-tap memory; a cancelled touch is dropped without counting as a tap.
  for (const auto& change : changes) {
    if (change.phase == TouchPhase::Ended || change.phase == TouchPhase::Cancelled) {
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
}

// Every touch still down goes into the event; those not changed in this batch are marked
// Stationary, so the receiver always sees the full set of fingers.
void HeadlessDisplay::deliver(const std::vector<std::shared_ptr<Touch>>& changed) {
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

void HeadlessDisplay::touchDown(g::Point p, int finger) { sendTouches({{finger, p, TouchPhase::Began}}); }
void HeadlessDisplay::touchMove(g::Point p, int finger) { sendTouches({{finger, p, TouchPhase::Moved}}); }
void HeadlessDisplay::touchUp(g::Point p, int finger) { sendTouches({{finger, p, TouchPhase::Ended}}); }

void HeadlessDisplay::touchCancel(int finger) {
  auto touch = touchForFinger(finger);
  if (!touch) return;
  auto window = touch->window();
  // The stored point is window-relative, so it is mapped back to screen coordinates, which
  // sendTouches converts again.
  g::Point screen = touch->windowLocation();
  if (window) screen = g::apply(window->layer()->transformToSuperlayer(), screen);
  sendTouches({{finger, screen, TouchPhase::Cancelled}});
}

void HeadlessDisplay::tap(g::Point p) {
  touchDown(p);
  settle();
  touchUp(p);
  settle();
}

// Steps below 1 become 1. Each step advances time and then moves along the straight line, ending
// exactly on `to`: (0, 0) to (100, 0) in 4 steps moves to x = 25, 50, 75, 100.
void HeadlessDisplay::drag(g::Point from, g::Point to, int steps, double seconds) {
  steps = std::max(1, steps);
  touchDown(from);
  settle();
  for (int i = 1; i <= steps; ++i) {
    step(seconds / steps);
    const double t = static_cast<double>(i) / steps;
    touchMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    settle();
  }
  touchUp(to);
  settle();
}

void HeadlessDisplay::pinch(g::Point c, double startDistance, double endDistance, int steps, double seconds) {
  steps = std::max(1, steps);
  // Two points on a horizontal line, d apart and centred on c: c = (100, 100) with d = 40 gives
  // (80, 100) and (120, 100).
  auto fingers = [&](double d) {
    return std::pair<g::Point, g::Point>{{c.x - d / 2, c.y}, {c.x + d / 2, c.y}};
  };
  auto [a0, b0] = fingers(startDistance);
  sendTouches({{0, a0, TouchPhase::Began}, {1, b0, TouchPhase::Began}});
  settle();
  for (int i = 1; i <= steps; ++i) {
    step(seconds / steps);
    auto [a, b] = fingers(startDistance + (endDistance - startDistance) * i / steps);
    sendTouches({{0, a, TouchPhase::Moved}, {1, b, TouchPhase::Moved}});
    settle();
  }
  auto [a1, b1] = fingers(endDistance);
  sendTouches({{0, a1, TouchPhase::Ended}, {1, b1, TouchPhase::Ended}});
  settle();
}

void HeadlessDisplay::settle() {
  auto& loop = threads::RunLoop::main();
  // Repeats until runUntilIdle returns 0, capped at 100 rounds so work that keeps rescheduling
  // itself cannot hang the caller.
  for (int i = 0; i < 100 && loop.runUntilIdle() > 0; ++i) {
  }
}

void HeadlessDisplay::step(double seconds, double frame) {
  auto clock = threads::Clock::current();
  auto* test = dynamic_cast<threads::TestClock*>(clock.get());
  // Without a TestClock as the current clock, time cannot be moved, so this only settles.
  if (!test) {
    settle();
    return;
  }
  // A zero, negative or NaN frame means a single slice. Settling after each slice lets timers due
  // in between fire in order; 0.1 s with frame 0.04 advances 0.04, 0.04, then 0.02, and the 1e-12
  // limit ends the loop on rounding leftovers.
  if (!(frame > 0)) frame = seconds;
  double left = seconds;
  while (left > 1e-12) {
    const double d = std::min(frame, left);
    test->advance(d);
    left -= d;
    settle();
  }
  settle();
}

}  // namespace platform::ui
