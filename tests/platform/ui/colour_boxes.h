#pragma once

// Finding drawn things in a snapshot by their colour: pages and pictures in
// the tests are painted in plain colours so that where each landed can be
// read back.

#include <algorithm>
#include <cmath>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace platform::ui::testing {

// Within a tenth of `want` in each channel (antialiasing and resampling stay inside).
inline bool isNearColour(graphics::Color c, graphics::Color want) {
  return std::abs(c.red - want.red) < 0.1 && std::abs(c.green - want.green) < 0.1 &&
         std::abs(c.blue - want.blue) < 0.1;
}

// The box, in points, of the pixels near a colour; empty when there are none.
inline graphics::Rect boxOfColour(const graphics::Image& image, graphics::Color want) {
  int left = image.pixelWidth(), top = image.pixelHeight(), right = -1, bottom = -1;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      if (!isNearColour(image.pixelColor(x, y), want)) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  const double s = image.scale();
  return {{left / s, top / s}, {(right - left + 1) / s, (bottom - top + 1) / s}};
}

}  // namespace platform::ui::testing
