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

}  // namespace platform::ui::detail
