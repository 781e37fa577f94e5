// Internal: conversions between our value types and Cairo.
#pragma once

#include <cairo.h>

#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"

namespace platform::graphics::detail {

// Appends `path` to the current path of `cr` (in cr's user space).
void appendPath(cairo_t* cr, const Path& path);

inline cairo_matrix_t toCairo(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

inline AffineTransform fromCairo(const cairo_matrix_t& m) {
  return AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// A 1x1 scratch context for geometric queries; caller destroys it.
cairo_t* makeScratchContext();

}  // namespace platform::graphics::detail
