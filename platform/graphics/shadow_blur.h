// Internal: blurs an A8 Cairo image surface in place.
#pragma once

#include <cairo.h>

namespace platform::graphics::detail {

// Approximates a Gaussian of standard deviation `sigma` pixels with three
// box-blur passes in each direction.
void blurAlphaSurface(cairo_surface_t* surface, double sigma);

}  // namespace platform::graphics::detail
