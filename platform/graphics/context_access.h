// Internal: what text drawing needs from a Context beyond its public API.
#pragma once

#include <cairo.h>

#include <functional>

#include "platform/graphics/context.h"

namespace platform::graphics::detail {

struct ContextAccess {
  static cairo_t* cairo(Context& c);
  static double alpha(const Context& c);
  // Runs `draw` so that the context's shadow (if any) is cast under
  // whatever it paints; `draw` must apply alpha itself.
  static void withEffects(Context& c, const std::function<void(cairo_t*)>& draw);
};

}  // namespace platform::graphics::detail
