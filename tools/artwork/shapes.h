// Drawing pieces the artwork pictures share.
#pragma once

#include <initializer_list>

#include "platform/graphics/context.h"

namespace artwork {

inline constexpr platform::graphics::Color kGrey = platform::graphics::colorFromRGB255(150, 150, 150);
inline constexpr platform::graphics::Color kTeal = platform::graphics::colorFromRGB255(102, 202, 200);

// Straight lines through `points`, closed back to the first when asked.
inline platform::graphics::Path polyline(std::initializer_list<platform::graphics::Point> points, bool closed = false) {
  platform::graphics::Path path;
  bool first = true;
  for (const auto& p : points) {
    if (first) {
      path.moveTo(p);
      first = false;
    } else {
      path.addLineTo(p);
    }
  }
  if (closed) path.close();
  return path;
}

// A chevron (or any open line) stroked in `color` on a canvas of `points`
// at 2x.
inline platform::graphics::Image strokedLine(platform::graphics::Size points, platform::graphics::Color color,
                                             double lineWidth,
                                             std::initializer_list<platform::graphics::Point> line) {
  platform::graphics::Context c(points, 2.0);
  c.setStrokeColor(color);
  c.setLineWidth(lineWidth);
  c.strokePath(polyline(line));
  return c.makeImage();
}

}  // namespace artwork
