// A display for people: the phone screen in a desktop window (SDL2), the
// mouse as one finger, keys and typed text (an input method's composition
// included) for the first responder, the desktop clipboard for copy and
// paste.
//
// - One finger: left button down, move, up; leaving the screen area while
//   pressed cancels the touch.
// - Two fingers: with Alt held when the button goes down, a second finger
//   mirrors the mouse around the screen's centre, for pinch and rotation.
// - Each press, release and move is dated by when the X server saw it, not
//   by when the main thread read it (WindowSystemClock); elsewhere by when
//   SDL read it.
// - A scroll-wheel notch scrolls the scroll view under the mouse by three
//   table rows (132 points), at once and without a fling.
// - Each key pressed or released goes first to the key filter, when one is
//   set (a screen reader's commands, through the accessibility bus): a key
//   it takes, and the text that key types, never reach the application.
// - Ctrl+Left and Ctrl+Right turn the device a quarter to the left or to the
//   right, as a phone simulator does; where the screen on show allows the
//   orientation the interface turns with it and the window takes its shape.
//
// It lives in the main run loop: SDL's events are pumped when the window
// system's connection has input (a poll at a low rate where the video
// driver gives no descriptor), and a frame is presented only after a display
// pass or while animations run, at the display's refresh rate. An idle
// window costs nothing but the wait. Closing the window calls
// Application::terminate(); minimising or hiding it sends the application
// to the background, restoring it brings it back.
//
// Main thread only. One at a time. Not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/displays/desktop_key.h"
#include "platform/ui/displays/display.h"
#include "platform/ui/displays/sdl_window_system.h"
#include "platform/ui/displays/touch_injector.h"
#include "platform/ui/displays/window_system_clock.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_MouseButtonEvent;
struct SDL_MouseMotionEvent;
struct SDL_MouseWheelEvent;
struct SDL_KeyboardEvent;

namespace platform::threads {
class FdSource;
class Timer;
}  // namespace platform::threads

namespace platform::ui {

class WindowedDisplay : public Display {
 public:
  // Opens the window for a screen of `size` points at `scale`, titled with
  // the bundle's display name and sized to fit the desktop; nullptr with
  // `error` set when there is no desktop session or SDL cannot open one.
  static std::unique_ptr<WindowedDisplay> open(graphics::Size size = {375, 667}, double scale = 2,
                                               std::string* error = nullptr);
  ~WindowedDisplay() override;
  WindowedDisplay(const WindowedDisplay&) = delete;
  WindowedDisplay& operator=(const WindowedDisplay&) = delete;

  graphics::Size size() const override;
  double scale() const override;

  void touchDown(graphics::Point p, int finger = 0) override;
  void touchMove(graphics::Point p, int finger = 0) override;
  void touchUp(graphics::Point p, int finger = 0) override;
  void touchCancel(int finger = 0) override;

  // Shown each key as the window system reports it (X11) before the
  // application acts on it; true takes the key. Null: none.
  void setKeyFilter(std::function<bool(const DesktopKey&)> filter);

  // Handles every event SDL has now, then presents a frame if one is due.
  void pumpEvents();
  // Renders and presents a frame now.
  void presentFrame();
  // Frames presented so far (for tests and benchmarks).
  std::uint64_t framesPresented() const { return framesPresented_; }
  // Where the input method was last told the caret is, in window
  // coordinates (for tests); nothing while no input has focus.
  std::optional<graphics::Rect> textInputRect() const { return textInputRect_; }
  // The X11 window id, when the window lives on X11 (for tests).
  std::optional<unsigned long> x11Window() const;
  // The SDL window (for tests that move or close it).
  SDL_Window* sdlWindow() const { return window_; }
  // Where the screen's points lie on the desktop now: the window's top left
  // in desktop pixels and desktop pixels per point (the window may have been
  // moved or resized).
  graphics::Point desktopOrigin() const;
  double desktopPixelsPerPoint() const;

 private:
  WindowedDisplay(graphics::Size size, double scale);
  bool start(std::string* error);
  void watchEventSource();
  void handleEvent(const SDL_Event& event);
  void handleMouseButton(const SDL_MouseButtonEvent& event);
  void handleMouseMotion(const SDL_MouseMotionEvent& event);
  void handleWheel(const SDL_MouseWheelEvent& event);
  void handleKey(const SDL_KeyboardEvent& event);
  // Makes the desktop's clipboard the pasteboard (copy, cut and paste reach
  // other applications), or gives the pasteboard back its own text.
  void connectClipboard(bool connect);
  // The window system's own report of an event, just before SDL's events
  // made from it: its time, and its keys for the key filter.
  void handleWindowSystemEvent(const SDL_Event& event);
  // When the pointer change SDL reports as `sdlTimestamp` happened on the
  // platform clock: the window system's time of the `kind` of change just
  // reported, or else when SDL read it.
  double pointerChangeTime(detail::X11EventTime::Pointer kind, std::uint32_t sdlTimestamp);
  void handleTextEditing(const std::string& text);
  void handleTextInput(const std::string& text);
  // Mouse position in window coordinates to screen points; nullopt outside
  // the screen area.
  std::optional<graphics::Point> screenPoint(int x, int y) const;
  graphics::Point mirrored(graphics::Point p) const;
  void setNeedsFrame();
  void armFrameTimer(double delay);
  void frameTimerFired();
  void presentTexture();
  // Tells the input method where the focused input's caret is, so that its
  // candidates open beside the text being typed.
  void updateTextInputRect();
  // After a touch: when the composition the input method was making is no
  // longer held by the focused input (a tap committed it or moved the
  // focus), the input method starts afresh and the keys are the input's
  // again.
  void restartInputMethodIfCompositionEnded();
  // Follows the screen's bounds after the interface turned: a texture of
  // the new shape, and the window's sides swapped.
  void followScreenTurn();

  graphics::Size size_;  // the screen's bounds as last shown
  double scale_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  TouchInjector touches_{this};
  bool pinching_ = false;
  bool altHeld_ = false;
  bool composing_ = false;
  std::function<bool(const DesktopKey&)> keyFilter_;
  // The filter took the window system's last key: SDL's event for it (a
  // press or a release), and the text a taken press types, are dropped.
  std::optional<bool> takenKey_;
  bool takenText_ = false;
  std::optional<graphics::Rect> textInputRect_;
  graphics::Point lastMouse_;
  WindowSystemClock serverClock_;
  // The window system's last pointer change and when it happened, until
  // SDL's event made from it takes it.
  struct PointerChange {
    detail::X11EventTime::Pointer kind;
    double at;
  };
  std::optional<PointerChange> pointerChange_;
  std::shared_ptr<threads::FdSource> eventSource_;
  std::shared_ptr<threads::Timer> pollTimer_;
  std::shared_ptr<threads::Timer> frameTimer_;
  bool needsFrame_ = false;
  double frameInterval_ = 1.0 / 60;
  double lastPresentTime_ = -1;
  int shownMinute_ = -1;
  std::uint64_t framesPresented_ = 0;
};

}  // namespace platform::ui
