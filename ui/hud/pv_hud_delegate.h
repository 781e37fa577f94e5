// What the HUD box asks of its owner (the HUD controller). Main thread.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "ui/hud/pv_progress_hud_types.h"

namespace courier::hud {

class PVHud;

class PVHudDelegate {
 public:
  virtual ~PVHudDelegate() = default;
  // Where the box's centre belongs, in its superview's coordinates.
  virtual platform::graphics::Point hudCenterPointForDisplay(PVHud& hud) = 0;
  // The image that stands for `state` (null for none).
  virtual platform::graphics::Image hudImageForCompletionState(PVHud& hud,
                                                               PVProgressHUDCompletionState state) = 0;
  // An animated progress change to 1.0 or more has been drawn to its end.
  // Optional; the default does nothing.
  virtual void hudDidCompleteProgress(PVHud& /*hud*/) {}
};

}  // namespace courier::hud
