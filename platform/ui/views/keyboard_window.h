// The keyboard on screen: a window above every other (touches on it stay
// in it) holding a keyboard-coloured panel where the announced keyboard is,
// and the focused input's accessory view docked on top of it. Typing itself
// comes from the computer's keyboard; the panel only shows where the phone's
// keys would be. Used by Keyboard; main thread only.
#pragma once

#include <memory>

#include "platform/graphics/geometry.h"

namespace platform::ui {

class View;
class Window;

// Above alerts, as a phone's keyboard stays above an alert that asks for
// text.
inline constexpr double kWindowLevelKeyboard = 3000;

namespace detail {

class KeyboardWindow {
 public:
  // The one keyboard window, made on first use.
  static KeyboardWindow& shared();

  // Docks `accessory` (or nothing) on top of the panel, dropping the one
  // docked before. Returns whether the docked view changed.
  bool dock(const std::shared_ptr<View>& accessory);
  // The keyboard's frame on screen when shown (panel and accessory) and
  // when hidden (the same, just below the screen).
  graphics::Rect shownFrame() const;
  graphics::Rect hiddenFrame() const;
  // Slides in from `from` to the shown frame, or out to the hidden frame,
  // over `duration` seconds; hiding takes the window off the display when
  // the slide ends (unless shown again meanwhile).
  void slideIn(const graphics::Rect& from, double duration);
  void slideOut(double duration);
  // Takes the window off the display at once.
  void hideNow();
  // For tests and the display: the window (null before the first show).
  const std::shared_ptr<Window>& window() const { return window_; }

 private:
  KeyboardWindow() = default;
  void makeWindow();
  double accessoryHeight() const;
  void layOut(const graphics::Rect& frame);

  std::shared_ptr<Window> window_;
  std::shared_ptr<View> panel_;
  std::shared_ptr<View> accessory_;
  bool shown_ = false;
};

}  // namespace detail
}  // namespace platform::ui
