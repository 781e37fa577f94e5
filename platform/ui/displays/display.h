// A display shows the application's visible windows and feeds it input.
// The headless display (headless_display.h) renders into images and takes
// touches and keys from tests; a windowed display shows the same pictures
// in a window and turns mouse and keyboard into touches and keys.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/views/text_input.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {

class Layer;
class View;

class Display {
 public:
  Display();
  virtual ~Display();

  // Screen size in points and pixels per point.
  virtual graphics::Size size() const = 0;
  virtual double scale() const = 0;

  // Lays out and redraws what is marked, then renders every visible window
  // (lowest level first) with the values on screen now, and the status bar
  // over them when this display draws it. Only what changed since the last
  // frame is repainted, into pixels kept from frame to frame: dropping the
  // returned image before the next render spares copying them.
  virtual graphics::Image render();
  // Forgets the last frame: the next render paints everything.
  void invalidateFrame();

  // Whether render() draws the phone's status bar (time, battery, network
  // activity) over the windows. The windowed display does, as a phone
  // would; the headless one only when asked, so that tests see exactly
  // what their views draw.
  bool drawsStatusBar() const { return drawsStatusBar_; }
  void setDrawsStatusBar(bool draws) { drawsStatusBar_ = draws; }

  // --- Input, in screen points; `finger` tells fingers apart ---
  virtual void touchDown(graphics::Point p, int finger = 0) = 0;
  virtual void touchMove(graphics::Point p, int finger = 0) = 0;
  virtual void touchUp(graphics::Point p, int finger = 0) = 0;
  virtual void touchCancel(int finger = 0) = 0;
  // Text and keys go to the first responder when it is a TextInput; text
  // keeps only what the input's keyboard type offers.
  virtual void typeText(const std::string& text);
  virtual void pressKey(Key key, KeyModifiers modifiers = {});
  // The keyboard's editing shortcuts (Ctrl+C, X, V, A) on the first
  // responder's text: returns whether the action applied.
  bool performEditAction(EditAction action);
  // A secondary click (the right mouse button) at a screen point: over a
  // text input it shows the edit menu there, as a long press does.
  void secondaryClick(graphics::Point p);

  // --- The window on the desktop ---
  // Minimised or hidden, the phone's screen is out of sight as when the
  // user leaves the application: it enters the background. Restored or
  // shown again, it comes back to the foreground. Repeats change nothing.
  void windowMinimized();
  void windowRestored();

 protected:
  // Sets the main screen's size and scale, and passes them on to the device
  // facts (platform/device), which the screen itself does not know.
  static void useScreen(graphics::Size size, double scale);

 private:
  struct FrameCache;
  bool drawsStatusBar_ = false;
  std::unique_ptr<FrameCache> frames_;
};

// Renders the windows of the application into `context` (screen points),
// lowest level first. Any layout and drawing must be done before.
void renderScreen(graphics::Context& context);

// Renders `root` and its sublayers with presentation values, ordering
// siblings by z position (then by order), into `context` whose CTM maps
// `root`'s superlayer space (or the screen for a window's layer).
void renderLayerTree(const Layer& root, graphics::Context& context);

}  // namespace platform::ui
