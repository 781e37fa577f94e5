#pragma once

// Small images for cache and source tests: a solid square of a given colour.

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"

namespace courier::map::testing {

inline platform::graphics::Image solidTile(platform::graphics::Color color, double side = 8) {
  platform::graphics::Context context({side, side}, 1.0);
  context.setFillColor(color);
  context.fillRect({{0, 0}, {side, side}});
  return context.makeImage();
}

}  // namespace courier::map::testing
