/*
 * Out-of-line Color helpers: clamping each channel into 0..1 and comparing channels within a
 * tolerance.
 */
#include "platform/graphics/color.h"

#include <algorithm>
#include <cmath>

namespace platform::graphics {

namespace {
// NaN is caught first because std::clamp would pass it through.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

Color clamped(const Color& c) {
  return Color{clamp01(c.red), clamp01(c.green), clamp01(c.blue), clamp01(c.alpha)};
}

// Each channel is compared on its own: 0.5 and 0.503 match under the default 1/255.
bool nearlyEqual(const Color& a, const Color& b, double tolerance) {
  return std::fabs(a.red - b.red) <= tolerance && std::fabs(a.green - b.green) <= tolerance &&
         std::fabs(a.blue - b.blue) <= tolerance && std::fabs(a.alpha - b.alpha) <= tolerance;
}

}  // namespace platform::graphics
