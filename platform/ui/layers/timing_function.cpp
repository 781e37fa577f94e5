/*
 * Builds cubic Bezier timing curves running from (0,0) to (1,1) with two control points. evaluate
 * first solves the x curve for its parameter, then returns the y curve at that parameter.
 */
#include "platform/ui/layers/timing_function.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

// Only the x coordinates are clamped to 0..1, so y can leave that range and the output can
// overshoot.
TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(std::clamp(c1x, 0.0, 1.0)), c1y_(c1y), c2x_(std::clamp(c2x, 0.0, 1.0)), c2y_(c2y) {}

TimingFunction TimingFunction::linear() { return {0, 0, 1, 1}; }
TimingFunction TimingFunction::easeIn() { return {0.42, 0, 1, 1}; }
TimingFunction TimingFunction::easeOut() { return {0, 0, 0.58, 1}; }
TimingFunction TimingFunction::easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
TimingFunction TimingFunction::defaultCurve() { return {0.25, 0.1, 0.25, 1}; }

// Any unrecognised name gives linear.
TimingFunction TimingFunction::named(std::string_view name) {
  if (name == "easeIn") return easeIn();
  if (name == "easeOut") return easeOut();
  if (name == "easeInEaseOut") return easeInEaseOut();
  if (name == "default") return defaultCurve();
  return linear();
}

namespace {

// One coordinate of the cubic Bezier with end points 0 and 1.
double bezier(double p1, double p2, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double p1, double p2, double t) {
  const double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

}  // namespace

double TimingFunction::evaluate(double x) const {
  // Negative input and NaN both give 0.
  if (!(x > 0)) return 0;
  if (x >= 1) return 1;
  // With both control points on the diagonal the curve is the identity, as for linear.
  if (c1x_ == c1y_ && c2x_ == c2y_) return x;
  // Newton's method for the curve parameter at x, bisection when the slope
  // is too flat to trust.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(c1x_, c2x_, t) - x;
    // For easeInEaseOut at x = 0.5, t = 0.5 already gives x = 0.5, so this returns 0.5 on the
    // first pass.
    if (std::fabs(error) < 1e-9) return bezier(c1y_, c2y_, t);
    const double slope = bezierSlope(c1x_, c2x_, t);
    // A near-flat slope would throw t far out of range, so bisection takes over.
    if (std::fabs(slope) < 1e-6) break;
    t -= error / slope;
  }
  // Bisection starts again over the whole 0..1 range, beginning at t = x, for at most 60 halvings.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    const double value = bezier(c1x_, c2x_, t);
    if (std::fabs(value - x) < 1e-10) break;
    if (value < x) lo = t; else hi = t;
    t = (lo + hi) / 2;
  }
  return bezier(c1y_, c2y_, t);
}

}  // namespace platform::ui
