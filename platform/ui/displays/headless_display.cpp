/*
 * Drives the application without a screen: the main screen is set at construction, snapshots
 * render the windows or one view's layer tree into images, and touches go through a TouchInjector.
 * Gestures interleave input with settle(), which drains the main run loop, and step(), which
 * advances a TestClock frame by frame, so animations and timers see time pass between moves.
 */
#include "platform/ui/displays/headless_display.h"

#include <cmath>
#include <cstdlib>

#include "platform/graphics/context.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/views/application.h"
#include "platform/ui/layers/compositor.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

HeadlessDisplay::HeadlessDisplay(g::Size size, double scale) {
  assertMainThread();
  useScreen(size, scale);
}

HeadlessDisplay::~HeadlessDisplay() = default;

g::Size HeadlessDisplay::size() const { return Screen::mainScreen().bounds().size; }
double HeadlessDisplay::scale() const { return Screen::mainScreen().scale(); }

g::Image HeadlessDisplay::snapshotView(const std::shared_ptr<View>& view) {
  assertMainThread();
  if (!view) return {};
  // Due animations finish and the windows and the view's subtree are prepared first, so the image
  // shows current layout, not the last drawn state.
  detail::finishDueAnimations();
  prepareWindowsForDisplay();
  view->prepareSubtreeForDisplay();
  const g::Rect b = view->bounds();
  g::Context context(b.size, scale(), false);
  // Moves bounds.origin to the image's corner: bounds at (0, 100) sized 375 x 44 draw their
  // content from y 100 at the image's top.
  context.translateCTM(-b.origin.x, -b.origin.y);
  detail::RenderOptions options;
  options.ownGeometry = false;
  detail::renderLayer(*view->layer(), context, options);
  return context.makeImage();
}

std::filesystem::path HeadlessDisplay::writeSnapshot(const std::string& name) {
  const char* dir = std::getenv("COURIER_ARTIFACT_DIR");
  std::filesystem::path folder = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Only the file name part of `name` is used, so a name cannot climb out
  // of the artifact folder.
  std::filesystem::path file = folder / (std::filesystem::path(name).filename().string() + ".png");
  snapshot().writePNG(file);
  return file;
}

void HeadlessDisplay::touchDown(g::Point p, int finger) { sendTouches({{finger, p, TouchPhase::Began}}); }
void HeadlessDisplay::touchMove(g::Point p, int finger) { sendTouches({{finger, p, TouchPhase::Moved}}); }
void HeadlessDisplay::touchUp(g::Point p, int finger) { sendTouches({{finger, p, TouchPhase::Ended}}); }

void HeadlessDisplay::touchCancel(int finger) { touches_.cancel(finger); }

void HeadlessDisplay::tap(g::Point p) {
  touchDown(p);
  settle();
  touchUp(p);
  settle();
}

void HeadlessDisplay::drag(g::Point from, g::Point to, int steps, double seconds) {
  // Fewer than one step becomes one, keeping seconds / steps and i / steps finite.
  steps = std::max(1, steps);
  touchDown(from);
  settle();
  for (int i = 1; i <= steps; ++i) {
    step(seconds / steps);
    // With 5 steps the second move has t = 0.4: from x 0 to x 100 it lands on x 40; the last move
    // reaches `to` exactly.
    const double t = static_cast<double>(i) / steps;
    touchMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    settle();
  }
  touchUp(to);
  settle();
}

void HeadlessDisplay::pinch(g::Point c, double startDistance, double endDistance, int steps, double seconds) {
  steps = std::max(1, steps);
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
  // At most 100 rounds, so work that keeps rescheduling itself cannot hang a test.
  for (int i = 0; i < 100 && loop.runUntilIdle() > 0; ++i) {
  }
}

void HeadlessDisplay::step(double seconds, double frame) {
  auto clock = threads::Clock::current();
  auto* test = dynamic_cast<threads::TestClock*>(clock.get());
  if (!test) {
    settle();
    return;
  }
  // A zero, negative or NaN frame makes the whole span one advance.
  if (!(frame > 0)) frame = seconds;
  double left = seconds;
  // The threshold absorbs rounding left by subtracting frames, so 0.25 s in frames of 1/60 ends
  // after 15 advances instead of adding a near-zero one.
  while (left > 1e-12) {
    const double d = std::min(frame, left);
    test->advance(d);
    left -= d;
    settle();
  }
  settle();
}

}  // namespace platform::ui
