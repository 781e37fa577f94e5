// A display without a screen, for tests and tools: renders the windows
// into images (PNG snapshots of the screen or of one view), injects
// touches, taps, drags and pinches, types into the first responder, and
// steps the platform clock when a TestClock is installed. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/displays/display.h"
#include "platform/ui/displays/touch_injector.h"
#include "platform/ui/views/touch.h"

namespace platform::ui {

class HeadlessDisplay : public Display {
 public:
  // Sets the main screen to `size` at `scale`.
  explicit HeadlessDisplay(graphics::Size size = {375, 667}, double scale = 2);
  ~HeadlessDisplay() override;
  HeadlessDisplay(const HeadlessDisplay&) = delete;
  HeadlessDisplay& operator=(const HeadlessDisplay&) = delete;

  graphics::Size size() const override;
  double scale() const override;

  // The whole screen now.
  graphics::Image snapshot() { return render(); }
  // One view with its subviews, in its own bounds, as on screen now
  // (its own transform and position ignored).
  graphics::Image snapshotView(const std::shared_ptr<View>& view);
  // Writes snapshot() as PNG under COURIER_ARTIFACT_DIR (or the temporary
  // folder) named `name` (".png" added); returns the path written.
  std::filesystem::path writeSnapshot(const std::string& name);

  void touchDown(graphics::Point p, int finger = 0) override;
  void touchMove(graphics::Point p, int finger = 0) override;
  void touchUp(graphics::Point p, int finger = 0) override;
  void touchCancel(int finger = 0) override;

  // Several fingers changing at once: one event (that happened at
  // `happenedAt` on the clock, when given, as a window system's event read
  // late).
  using FingerChange = TouchInjector::FingerChange;
  void sendTouches(const std::vector<FingerChange>& changes, std::optional<double> happenedAt = std::nullopt) {
    touches_.send(changes, happenedAt);
  }

  // Down and up at `p` (then settles the run loop).
  void tap(graphics::Point p);
  // Down at `from`, `steps` moves to `to` taking `seconds` on the test clock
  // (when installed), up at `to`.
  void drag(graphics::Point from, graphics::Point to, int steps = 5, double seconds = 0.25);
  // Two fingers centred on `center`, from `startDistance` apart to
  // `endDistance` apart.
  void pinch(graphics::Point center, double startDistance, double endDistance, int steps = 5,
             double seconds = 0.25);

  // Runs the main run loop until nothing is ready.
  void settle();
  // Advances the installed TestClock by `seconds` in steps of at most
  // `frame` and settles the main run loop after each step (only settles
  // when the clock is real).
  void step(double seconds, double frame = 1.0 / 60);

 private:
  TouchInjector touches_{this};
};

}  // namespace platform::ui
