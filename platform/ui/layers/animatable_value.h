// The values layer properties take while animating: numbers, points, sizes,
// rects, 3-D transforms, colours and paths, with linear interpolation between
// two values of the same kind (paths point by point when they are made of the
// same elements, else they switch halfway). Value type; any thread.
#pragma once

#include <optional>
#include <variant>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"

namespace platform::ui {

using AnimatableValue =
    std::variant<std::monostate, double, graphics::Point, graphics::Size, graphics::Rect,
                 graphics::Transform3D, graphics::Color, graphics::Path>;

inline bool isEmptyValue(const AnimatableValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

// Reads the value as a number (0 for other kinds).
double toDouble(const AnimatableValue& v);

// from + (to - from) * t; values of different kinds give `to` once t >= 0.5,
// otherwise `from`. Transforms interpolate their components (rotation-only
// transforms stay rigid through decomposition into scale, rotation and
// translation where the transform is affine).
AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t);

// a + b componentwise (numbers, points, sizes, rect origins and sizes, colour
// channels; transforms concatenate). Used by "by" animations.
AnimatableValue addValues(const AnimatableValue& a, const AnimatableValue& b);

// Euclidean distance between two values of the same kind (paced keyframes).
double valueDistance(const AnimatableValue& a, const AnimatableValue& b);

bool nearlyEqual(const AnimatableValue& a, const AnimatableValue& b, double tolerance = 1e-9);

}  // namespace platform::ui
