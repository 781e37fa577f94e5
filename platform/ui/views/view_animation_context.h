// Internal to platform_ui: the stack of open view animation blocks that the
// views' layer actions read. Main thread only.
#pragma once

#include <vector>

#include "platform/ui/views/view.h"

namespace platform::ui::detail {

struct ViewAnimationContext {
  double duration = 0;
  double delay = 0;
  AnimationOptions options = kAnimationOptionNone;
  bool disabled = false;  // performWithoutAnimation
};

std::vector<ViewAnimationContext>& viewAnimationStack();

// Marks an animation begun in a block without the allow-interaction
// option (a value carried with its copies): while it runs, its view takes
// no touches.
inline constexpr const char* kAnimationRefusesTouchesKey = "refusesTouches";

}  // namespace platform::ui::detail
