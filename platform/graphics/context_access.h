// Internal: what text drawing needs from a Context beyond its public API.
#pragma once

#include <cairo.h>

#include <functional>

#include "platform/graphics/context.h"
#include "platform/graphics/image_bitmap.h"

namespace platform::graphics::detail {

struct ContextAccess {
  static cairo_t* cairo(Context& c);
  static double alpha(const Context& c);
  // Runs `draw` so that the context's shadow (if any) is cast under
  // whatever it paints; `draw` must apply alpha itself.
  static void withEffects(Context& c, const std::function<void(cairo_t*)>& draw);
  // A context drawing into `pixels` in place (their current contents kept),
  // `size` points at `scale`; `pixels` must outlive it and be held by no
  // Image while it draws.
  static Context over(Image::Bitmap& pixels, Size size, double scale);
};

}  // namespace platform::graphics::detail
