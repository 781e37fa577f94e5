/*
 * Spreads colours evenly over 0..1, so three colours get stops 0, 0.5 and 1, and a single colour
 * sits at 0.
 */
#include "platform/graphics/gradient.h"

namespace platform::graphics {

Gradient Gradient::evenlySpaced(const std::vector<Color>& colors) {
  Gradient g;
  const std::size_t n = colors.size();
  for (std::size_t i = 0; i < n; ++i) {
    g.stops.push_back(ColorStop{n == 1 ? 0.0 : double(i) / double(n - 1), colors[i]});
  }
  return g;
}

}  // namespace platform::graphics
