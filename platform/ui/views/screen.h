// The screen the windows are shown on: its size in points and its scale
// (pixels per point). Configurable for tests and the display backends
// (375 x 667 at scale 2 by default). Its bounds follow the interface
// orientation: in landscape the sides are swapped. Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/geometry.h"

namespace platform::ui {

class Screen {
 public:
  // The one screen; made on first use.
  static Screen& mainScreen();

  // In the interface's orientation.
  graphics::Rect bounds() const;
  // The bounds minus the status bar (20 points) while it shows.
  graphics::Rect applicationFrame() const;
  double scale() const;

  // Changes the size, given for portrait (windows filling the old bounds are
  // resized), and scale. The displays pass both on to the device facts
  // (platform/device).
  void setSize(const graphics::Size& size);
  // The interface turned: windows that filled `before` fill the bounds now.
  void boundsDidTurn(const graphics::Rect& before);
  void setScale(double scale);

 private:
  Screen() = default;
  graphics::Size size_{375, 667};  // portrait
};

inline constexpr double kStatusBarHeight = 20.0;

}  // namespace platform::ui
