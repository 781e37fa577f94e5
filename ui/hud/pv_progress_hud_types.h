// Integer enumerations of the progress HUD. Each has a fixed underlying
// integer type so that any integer value can be carried (the HUD treats
// values it does not know as documented per enumeration). Value types; any
// thread.
#pragma once

namespace courier::hud {

// How the box enters and leaves the screen. Values from None upwards (7 and
// any larger value) mean no animation.
enum class PVProgressHUDPresentationStyle : long {
  Drop = 0,
  Expand = 1,
  Shrink = 2,
  SwingLeft = 3,   // swings in from the left, leaves like Drop
  SwingRight = 4,  // swings in from the right, leaves like Drop
  Balloon = 5,
  Fade = 6,
  None = 7,
};

// What the box's content area shows for one layout after a dismissal with
// a result.
enum class PVProgressHUDCompletionState : long {
  None = 0,
  Error = 1,    // the cross
  Success = 2,  // the check mark
};

// Spinner, or which determinate progress view the box shows.
enum class PVProgressHUDProgressStyle : long {
  Indeterminate = 0,
  Radial = 1,
  Linear = 2,
};

// The box's border: Plain has none, Bordered a white 2-point border.
enum class PVProgressHUDDisplayStyle : long {
  Plain = 0,
  Bordered = 1,
};

// How the full-window overlay under the box dims the screen. Any value but
// RadialGradient and LinearTint draws nothing.
enum class PVProgressHUDOverlayMode : long {
  RadialGradient = 0,
  LinearTint = 1,
  None = 2,
};

}  // namespace courier::hud
