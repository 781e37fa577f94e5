/*
 * A caller creates a Deceleration at release and calls step each frame until finished. It starts
 * by springing back when released outside the range, as finished when nearly still, and otherwise
 * coasts. Coasting turns into the spring once it leaves the range, or stops at the edge when
 * bouncing is off. easeOutOffset gives the spring's curve.
 */
#include "platform/ui/content_views/scroll_physics.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

double dragOffset(double offset, double delta, const ScrollRange& range, bool bounces) {
  double next = offset + delta;
  if (!bounces) return std::clamp(next, range.minimum, range.maximum);
  // The part of the move that lies beyond an edge counts half.
  if (next < range.minimum) {
    // Only the part past the edge is halved: from 10 by −30 with minimum 0 gives −10. Starting
    // already at −10, the whole move is halved.
    double edge = std::min(offset, range.minimum);
    return edge + (next - edge) * 0.5;
  }
  if (next > range.maximum) {
    double edge = std::max(offset, range.maximum);
    return edge + (next - edge) * 0.5;
  }
  return next;
}

Deceleration::Deceleration(double offset, double velocity, ScrollRange range, bool bounces,
                           double rate)
    : offset_(offset), velocity_(velocity), range_(range), bounces_(bounces), rate_(rate),
      finished_(false) {
  if (offset_ < range_.minimum || offset_ > range_.maximum) {
    springing_ = true;
    springFrom_ = offset_;
    springTo_ = std::clamp(offset_, range_.minimum, range_.maximum);
    velocity_ = 0;
  } else if (std::abs(velocity_) < kStopVelocity) {
    finished_ = true;
    velocity_ = 0;
  }
}

double Deceleration::step(double dt) {
  if (finished_ || dt <= 0) return offset_;
  if (springing_) {
    springElapsed_ += dt;
    offset_ = easeOutOffset(springFrom_, springTo_, springElapsed_, kBounceDuration);
    if (springElapsed_ >= kBounceDuration) {
      offset_ = springTo_;
      finished_ = true;
    }
    return offset_;
  }
  // v(t) = v0 * rate^(1000 t); the distance is the integral over the step.
  double k = 1000.0 * std::log(rate_);
  double factor = std::exp(k * dt);
  double distance = velocity_ * (factor - 1.0) / k;
  offset_ += distance;
  velocity_ *= factor;
  if (offset_ < range_.minimum || offset_ > range_.maximum) {
    if (!bounces_) {
      offset_ = std::clamp(offset_, range_.minimum, range_.maximum);
      velocity_ = 0;
      finished_ = true;
      return offset_;
    }
    // Overshoot: let the remaining speed carry it a little, then spring back.
    springing_ = true;
    springFrom_ = offset_;
    springTo_ = std::clamp(offset_, range_.minimum, range_.maximum);
    springElapsed_ = 0;
    velocity_ = 0;
    return offset_;
  }
  if (std::abs(velocity_) < kStopVelocity) {
    velocity_ = 0;
    finished_ = true;
  }
  return offset_;
}

double easeOutOffset(double from, double to, double elapsed, double duration) {
  if (duration <= 0 || elapsed >= duration) return to;
  double t = std::max(0.0, elapsed / duration);
  // Cubic ease-out: halfway through the time it has covered 87.5% of the distance.
  double eased = 1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t);
  return from + (to - from) * eased;
}

double pagingTarget(double offset, double velocity, double pageSize, const ScrollRange& range) {
  if (pageSize <= 0) return std::clamp(offset, range.minimum, range.maximum);
  double page = std::round(offset / pageSize);
  // Offset 120 on 100-point pages: rounding gives page 1, a forward fling gives page 2, and a
  // backward fling gives ceil(1.2) − 1 = 1.
  if (velocity > 300.0 && page * pageSize < offset + pageSize * 0.5) {
    page = std::floor(offset / pageSize) + 1;
  } else if (velocity < -300.0) {
    page = std::ceil(offset / pageSize) - 1;
  }
  return std::clamp(page * pageSize, range.minimum, range.maximum);
}

}  // namespace platform::ui
