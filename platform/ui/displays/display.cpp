/*
 * Paints the application's visible windows, by their layer trees, into a surface kept between
 * frames, repainting only the pixel areas its damage tracker reports. It also hands typed text,
 * key presses, edit actions and secondary clicks to the first responder or the window under the
 * point. It tells the application when the window is minimized or restored. FrameCache carries the
 * surface, the damage tracker and whether the status bar was drawn last frame across render calls.
 * Making the first Display installs a follower that turns each device orientation change into an
 * interface rotation on the main thread.
 */
#include "platform/ui/displays/display.h"
#include "platform/ui/displays/keyboard_navigation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/device/device.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/graphics/surface.h"
#include "platform/threads/perform.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/application.h"
#include "platform/ui/layers/compositor.h"
#include "platform/ui/layers/frame_damage.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/displays/status_bar_drawing.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

// Paints every visible window's layer in full with default options; no damage is tracked here.
void renderScreen(g::Context& context) {
  for (const auto& window : Application::sharedApplication().visibleWindows()) {
    detail::renderLayer(*window->layer(), context, detail::RenderOptions{});
  }
}

void renderLayerTree(const Layer& root, g::Context& context) {
  detail::renderLayer(root, context, detail::RenderOptions{});
}

// drewStatusBar lets the first frame after the bar is turned off still repaint its strip, so the
// old bar is painted over.
struct Display::FrameCache {
  std::optional<g::Surface> surface;
  detail::FrameDamage damage;
  bool drewStatusBar = false;
};

namespace {

InterfaceOrientation interfaceOrientationFor(device::DeviceOrientation orientation) {
  using device::DeviceOrientation;
  switch (orientation) {
    case DeviceOrientation::Portrait: return InterfaceOrientation::Portrait;
    case DeviceOrientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
    // A device turned to the left shows its interface turned to the right.
    case DeviceOrientation::LandscapeLeft: return InterfaceOrientation::LandscapeRight;
    case DeviceOrientation::LandscapeRight: return InterfaceOrientation::LandscapeLeft;
    default: return InterfaceOrientation::Unknown;  // flat or unknown: the interface stays
  }
}

// The displays join the device and the interface: once one exists, the
// interface follows every turn of the device (on the main thread).
void followDeviceOrientation() {
  // The static's initializer runs once per process, so the follower is installed only once however
  // many Displays are made.
  static const bool following = [] {
    device::Device::current().setOrientationFollower([](device::DeviceOrientation orientation) {
      const InterfaceOrientation turned = interfaceOrientationFor(orientation);
      auto rotate = [turned] { Application::sharedApplication().rotateToInterfaceOrientation(turned); };
      // The device may report from another thread; the rotation runs directly when already on the
      // main thread, else is posted to it.
      if (threads::RunLoop::isMainThread()) {
        rotate();
      } else {
        threads::performOnMainThread(rotate, false);
      }
    });
    return true;
  }();
  (void)following;
}

}  // namespace

Display::Display() : frames_(std::make_unique<FrameCache>()) { followDeviceOrientation(); }
Display::~Display() = default;

// render also resets the tracker whenever it remakes the surface.
void Display::invalidateFrame() { frames_->damage.reset(); }

void Display::useScreen(g::Size size, double scale) {
  Screen& screen = Screen::mainScreen();
  screen.setScale(scale);
  screen.setSize(size);
  device::Device::current().setScreen(device::ScreenFacts{screen.bounds().size.width, screen.bounds().size.height,
                                                          screen.scale()});
  // Enough free pixel memory for a frame's groups and snapshots twice over.
  const double frameBytes = std::ceil(size.width * scale) * std::ceil(size.height * scale) * 4;
  // Example: 390 by 844 points at scale 3 gives 1170 × 2532 × 4 = 11,849,760 bytes, so the pool
  // gets about 23.7 MB. The pool never goes below the default or above 256 MB. Sizes giving zero
  // or a non-finite product leave it as it was.
  if (std::isfinite(frameBytes) && frameBytes > 0) {
    g::PixelPool::shared().setCapacity(
        std::max(g::PixelPool::kDefaultCapacity, static_cast<std::size_t>(std::min(2 * frameBytes, 256.0e6))));
  }
}

g::Image Display::render() {
  assertMainThread();
  // Due animations finish and windows are prepared before the size is read and damage is worked
  // out, so the frame shows their results.
  detail::finishDueAnimations();
  prepareWindowsForDisplay();
  FrameCache& cache = *frames_;
  const g::Size points = size();
  const double pixelsPerPoint = scale();
  // A new size or scale needs a new surface with no earlier pixels, so the tracker starts over.
  if (!cache.surface || cache.surface->size() != points || cache.surface->scale() != pixelsPerPoint) {
    cache.surface.emplace(points, pixelsPerPoint);
    cache.damage.reset();
  }
  g::Surface& surface = *cache.surface;
  if (surface.isEmpty()) return {};

  const auto windows = Application::sharedApplication().visibleWindows();
  std::vector<const Layer*> roots;
  roots.reserve(windows.size());
  for (const auto& window : windows) roots.push_back(window->layer().get());
  const g::Size pixels{static_cast<double>(surface.pixelWidth()), static_cast<double>(surface.pixelHeight())};
  // The damage areas are in pixels; each is turned back into points below.
  detail::DamageList damage = cache.damage.update(roots, pixels, pixelsPerPoint);
  // The status bar shows the clock and activity: repainted every frame.
  if (drawsStatusBar_ || cache.drewStatusBar) {
    damage.push_back(g::intersection(g::makeRect(0, 0, pixels.width, std::ceil(kStatusBarHeight * pixelsPerPoint)),
                                     g::makeRect(0, 0, pixels.width, pixels.height)));
    damage = detail::mergeDamage(std::move(damage));
  }
  cache.drewStatusBar = drawsStatusBar_;
  if (damage.empty()) return surface.image();  // the same pixels, shared again

  {
    g::Context context = surface.beginDrawing(true);
    // Each area is clipped and every root is drawn within it. At scale 3, pixel area (30, 60, 90,
    // 90) becomes point area (10, 20, 30, 30).
    for (const g::Rect& area : damage) {
      const g::Rect r = g::makeRect(area.origin.x / pixelsPerPoint, area.origin.y / pixelsPerPoint,
                                    area.size.width / pixelsPerPoint, area.size.height / pixelsPerPoint);
      context.saveGState();
      context.clipToRect(r);
      // Black where no window paints; an opaque window over the whole area
      // repaints every pixel anyway.
      const bool covered = std::any_of(roots.begin(), roots.end(), [&](const Layer* root) {
        return detail::paintsOverClip(*root, context, detail::RenderOptions{});
      });
      if (!covered) {
        // Copy replaces what the cached surface held there instead of blending black over the last
        // frame's pixels.
        context.setBlendMode(g::BlendMode::Copy);
        context.setFillColor(g::kBlackColor);
        context.fillRect(r);
        context.setBlendMode(g::BlendMode::Normal);
      }
      for (const Layer* root : roots) detail::renderLayer(*root, context, detail::RenderOptions{});
      // Drawn after the windows, so the bar lies above them.
      if (drawsStatusBar_) drawStatusBar(context, points.width);
      context.restoreGState();
    }
  }
  return surface.image();
}

void Display::typeText(const std::string& text) {
  assertMainThread();
  auto* input = dynamic_cast<TextInput*>(firstResponder().get());
  if (!input) return;
  // Each line break is the return key, so that inputs that end editing on
  // return see it. The rest is what the input's keyboard can type: a pad
  // drops letters, typed or pasted.
  std::string pending;
  auto insertPending = [&] {
    const std::string offered = charactersOfferedByKeyboard(input->keyboardType(), pending);
    if (!offered.empty()) input->insertText(offered);
    pending.clear();
  };
  for (char c : text) {
    // Example: "ab\ncd" inserts "ab" and presses Return. The first responder is then looked up
    // again, since Return may end editing and move the focus, and "cd" goes to whatever text input
    // holds the focus then, or nowhere.
    if (c == '\n') {
      insertPending();
      pressKey(Key::Return);
      input = dynamic_cast<TextInput*>(firstResponder().get());
      if (!input) return;
    } else {
      pending.push_back(c);
    }
  }
  insertPending();
}

void Display::pressKey(Key key, KeyModifiers modifiers) {
  assertMainThread();
  auto* input = dynamic_cast<TextInput*>(firstResponder().get());
  // Navigation keys go to keyboard navigation first even inside a text input; only when it does
  // not use them does the input get them. With no text input focused, only navigation is tried.
  if (!input || key == Key::Tab || key == Key::PageUp || key == Key::PageDown || key == Key::Escape ||
      key == Key::F5) {
    // Keys that move about the screen or work it, for those who work it by
    // keyboard.
    if (navigateByKey(key, modifiers) || !input) return;
  }
  if (input->handleKey(key, modifiers)) return;
  // Fallback when the input does not handle the key: Return inserts a line break and Backspace
  // deletes backward; other keys are dropped.
  if (key == Key::Return) input->insertText("\n");
  else if (key == Key::Backspace) input->deleteBackward();
}

bool Display::performEditAction(EditAction action) {
  assertMainThread();
  auto* input = dynamic_cast<TextInput*>(firstResponder().get());
  // False when the first responder is not a text input.
  return input && input->performEditAction(action);
}

void Display::secondaryClick(graphics::Point p) {
  assertMainThread();
  auto window = Application::sharedApplication().windowForPoint(p);
  if (!window) return;
  // The screen point is taken into the window's layer coordinates by inverting its transform to
  // the superlayer.
  const graphics::Point local = graphics::apply(graphics::invert(window->layer()->transformToSuperlayer()), p);
  // The innermost text input under the point.
  for (auto view = window->hitTest(local, nullptr); view; view = view->superview()) {
    if (auto* input = dynamic_cast<TextInput*>(view.get())) {
      // The menu's point is given in that input's own coordinates.
      input->showEditMenuAtPoint(window->convertPointTo(local, view.get()));
      return;
    }
  }
}

// Minimizing sends the application to the background; restoring brings it back to the foreground.
void Display::windowMinimized() { Application::sharedApplication().enterBackground(); }

void Display::windowRestored() { Application::sharedApplication().enterForeground(); }

}  // namespace platform::ui
