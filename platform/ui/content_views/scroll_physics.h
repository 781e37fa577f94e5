// The arithmetic of scrolling along one axis, kept apart from the view so
// that it reads (and can be checked) as numbers: rubber-banding while the
// finger drags past an edge, deceleration after release, and the spring back
// into range. Pure values; any thread.
#pragma once

namespace platform::ui {

// The allowed offsets along one axis: [minimum, maximum]. When the content
// is smaller than the view, maximum equals minimum.
struct ScrollRange {
  double minimum = 0;
  double maximum = 0;
};

// Offset after dragging by `delta` from `offset`. Inside the range the offset
// follows the finger; past an edge only half of the movement is taken, so
// content pulled beyond its end visibly resists. With `bounces` false the
// offset is held inside the range.
double dragOffset(double offset, double delta, const ScrollRange& range, bool bounces);

// Deceleration after release, with a constant per-millisecond velocity
// factor (0.998 is the normal rate). The motion ends once the velocity
// falls below kStopVelocity points per second or the offset leaves the range
// (then the spring takes over).
class Deceleration {
 public:
  static constexpr double kNormalRate = 0.998;
  static constexpr double kFastRate = 0.99;
  static constexpr double kStopVelocity = 5.0;
  static constexpr double kBounceDuration = 0.3;

  Deceleration() = default;
  Deceleration(double offset, double velocity, ScrollRange range, bool bounces,
               double rate = kNormalRate);

  // Advances the motion by `dt` seconds; returns the new offset.
  double step(double dt);
  bool finished() const noexcept { return finished_; }
  double offset() const noexcept { return offset_; }
  double velocity() const noexcept { return velocity_; }

 private:
  double offset_ = 0;
  double velocity_ = 0;
  ScrollRange range_;
  bool bounces_ = true;
  double rate_ = kNormalRate;
  bool finished_ = true;
  // Spring back: eased from `springFrom_` to the nearest edge.
  bool springing_ = false;
  double springFrom_ = 0;
  double springTo_ = 0;
  double springElapsed_ = 0;
};

// The offset (ease-out) of an animated move from `from` to `to` after
// `elapsed` of `duration` seconds.
double easeOutOffset(double from, double to, double elapsed, double duration);

// The page offset a paging scroll view settles on: the page under the
// release point, moved one page along a fling faster than 300 points per
// second, clamped to the range.
double pagingTarget(double offset, double velocity, double pageSize, const ScrollRange& range);

}  // namespace platform::ui
