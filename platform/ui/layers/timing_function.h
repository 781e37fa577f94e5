// Timing curves of animations: a cubic Bezier from (0, 0) to (1, 1) with two
// control points, solved for y at a given x. Value type; any thread.
#pragma once

#include <memory>
#include <string_view>

namespace platform::ui {

class TimingFunction {
 public:
  // Linear unless built otherwise.
  TimingFunction() = default;
  TimingFunction(double c1x, double c1y, double c2x, double c2y);

  static TimingFunction linear();
  static TimingFunction easeIn();
  static TimingFunction easeOut();
  static TimingFunction easeInEaseOut();
  // The curve animations use when none is given.
  static TimingFunction defaultCurve();
  // "linear", "easeIn", "easeOut", "easeInEaseOut", "default"; linear for
  // anything else.
  static TimingFunction named(std::string_view name);

  // Progress (0..1) of the animated value at time fraction x (0..1); x
  // outside 0..1 is clamped.
  double evaluate(double x) const;

  double c1x() const { return c1x_; }
  double c1y() const { return c1y_; }
  double c2x() const { return c2x_; }
  double c2y() const { return c2y_; }

  friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

 private:
  double c1x_ = 0, c1y_ = 0, c2x_ = 1, c2y_ = 1;
};

}  // namespace platform::ui
