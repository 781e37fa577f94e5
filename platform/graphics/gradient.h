// Colour gradient: ordered colour stops over 0..1. Value type; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/graphics/color.h"

namespace platform::graphics {

struct ColorStop {
  double location = 0;  // 0..1 along the gradient
  Color color;
};

struct Gradient {
  std::vector<ColorStop> stops;

  // Evenly spaced stops from first to last colour.
  static Gradient evenlySpaced(const std::vector<Color>& colors);
};

// Which sides beyond the gradient's ends keep the end colours (pad).
enum GradientDrawingOptions : unsigned {
  kGradientDrawsNone = 0,
  kGradientDrawsBeforeStart = 1u << 0,
  kGradientDrawsAfterEnd = 1u << 1,
};

}  // namespace platform::graphics
