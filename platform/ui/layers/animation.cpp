/*
 * Turns elapsed time into animated layer values. Animation::fractionAt maps seconds since the
 * start to a curved pass fraction, using speed, repeats, autoreverse and fill mode. Each
 * subclass's apply turns that fraction into a value and writes it into a presentation layer
 * through PropertyAnimation::write, which also handles additive animations. BasicAnimation fills
 * missing ends from the model value. KeyframeAnimation finds the keyframe segment from key times
 * or from path segments built here. AnimationGroup re-times its children on its own pass, and
 * Transition writes nothing.
 */
#include "platform/ui/layers/animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

namespace g = platform::graphics;

// Uses the same clock the engine schedules on, so begin times built from it line up with when
// animations start and end.
double currentMediaTime() { return detail::mediaTime(); }

// --- Animation ---

base::Value Animation::valueForKey(const std::string& key) const {
  // A missing key gives an empty base::Value and adds nothing to the map.
  auto it = values_.find(key);
  return it == values_.end() ? base::Value() : it->second;
}

void Animation::setValueForKey(const std::string& key, base::Value value) {
  values_[key] = std::move(value);
}

// Any duration of zero or below falls back to `inherited`, which is the transaction's or the
// enclosing group's pass length.
double Animation::resolvedDuration(double inherited) const {
  return duration_ > 0 ? duration_ : inherited;
}

// A repeat count of zero or below counts as 1, and a speed of zero or below counts as 1. For
// example, duration 2 with autoreverse, 3 repeats and speed 2 gives pass 4 and 4*3/2 = 6 s. With
// infinite repeats and a zero pass the result is 0, which avoids infinity times zero.
double Animation::activeDuration(double inherited) const {
  const double pass = resolvedDuration(inherited) * (autoreverses_ ? 2 : 1);
  const double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
  if (std::isinf(repeats)) return pass > 0 ? kRepeatForever : 0;
  return pass * repeats / (speed_ > 0 ? speed_ : 1);
}

// `elapsed` is scaled by speed first, so `active` below stays in unscaled pass time. For example,
// with d = 1, autoreverse and one repeat, the pass is 2, and local 1.5 gives position 1.5,
// mirrored to 0.5, so the fraction is 0.5.
std::optional<double> Animation::fractionAt(double elapsed, double inherited) const {
  const double d = resolvedDuration(inherited);
  const double speed = speed_ > 0 ? speed_ : 1;
  const double local = elapsed * speed;
  // The clamp keeps the timing function's input in 0..1, even for the mirrored or end positions.
  auto curve = [&](double f) {
    f = std::clamp(f, 0.0, 1.0);
    return timingFunction_ ? timingFunction_->evaluate(f) : f;
  };
  const bool fillsBackwards = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
  const bool fillsForwards = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both;
  // Before the start only a backwards fill gives a value, and that value is the curved start.
  if (local < 0) {
    if (!fillsBackwards) return std::nullopt;
    return curve(0);
  }
  // A zero resolved duration means both the own and the inherited durations are zero or below. The
  // animation then jumps straight to its end, and only a forwards fill keeps it.
  if (d <= 0) return fillsForwards ? std::optional<double>(curve(1)) : std::nullopt;
  const double pass = d * (autoreverses_ ? 2 : 1);
  const double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
  const double active = std::isinf(repeats) ? kRepeatForever : pass * repeats;
  double position;
  if (local >= active) {
    if (!fillsForwards) return std::nullopt;
    // At the end a forwards fill holds the last position reached. With d = 1 and 2.5 repeats,
    // fmod(2.5, 1) = 0.5 holds mid-pass. A whole number of passes gives 0, which is changed to
    // `pass` so the end value is held rather than the start.
    position = std::fmod(active, pass);
    if (position == 0) position = pass;
  } else {
    position = std::fmod(local, pass);
  }
  // The second half of an autoreversing pass runs backwards. With autoreverse and whole repeats,
  // the held end position of 2d mirrors to 0, the start value.
  if (autoreverses_ && position > d) position = pass - position;
  return curve(position / d);
}

// --- PropertyAnimation ---

void PropertyAnimation::write(Layer& target, const Layer& model, const AnimatableValue& value) const {
  // An empty value leaves the target's property untouched.
  if (isEmptyValue(value)) return;
  AnimatableValue v = value;
  // For additive animations the model's current value at the key path is added, so the animated
  // value acts as an offset.
  if (additive_) v = addValues(model.valueForKey(keyPath_), value);
  target.setValueForKeyRaw(keyPath_, v);
}

// --- BasicAnimation ---

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::shared_ptr<BasicAnimation>(new BasicAnimation);
  a->setKeyPath(std::move(keyPath));
  return a;
}

std::shared_ptr<Animation> BasicAnimation::copy() const {
  return std::shared_ptr<BasicAnimation>(new BasicAnimation(*this));
}

void BasicAnimation::apply(double fraction, double, Layer& target, const Layer& model) const {
  // Additive animations use no model value here, because write adds it afterwards and would
  // otherwise count it twice.
  const AnimatableValue modelValue = isAdditive() ? AnimatableValue{} : model.valueForKey(keyPath());
  AnimatableValue from = from_, to = to_;
  const bool hasFrom = !isEmptyValue(from_), hasTo = !isEmptyValue(to_), hasBy = !isEmptyValue(by_);
  // When both from and to are given, by is ignored.
  if (hasFrom && hasTo) {
  } else if (hasFrom && hasBy) {
    to = addValues(from_, by_);
  } else if (hasBy && hasTo) {
    from = modelValue;
  } else if (hasFrom) {
    to = modelValue;
  } else if (hasTo) {
    from = modelValue;
  } else if (hasBy) {
    from = modelValue;
    to = addValues(modelValue, by_);
  } else {
    return;
  }
  // A missing end copies the other one, so interpolate holds a constant instead of mixing with an
  // empty value. This happens for example when additive leaves the model value empty.
  if (isEmptyValue(from)) from = to;
  if (isEmptyValue(to)) to = from;
  write(target, model, interpolate(from, to, fraction));
}

// --- KeyframeAnimation ---

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation);
  a->setKeyPath(std::move(keyPath));
  return a;
}

std::shared_ptr<Animation> KeyframeAnimation::copy() const {
  return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(*this));
}

namespace {

// One piece of a path with its start point made explicit. Lines use start and end, quadratics add
// c1, and cubics add c1 and c2.
struct Segment {
  g::Path::ElementType type;
  g::Point start, c1, c2, end;
};

// Close becomes a line back to the subpath start. A leading MoveTo makes no segment, and
// consecutive MoveTos before any segment only move `current`. This way the keyframe count is
// always the number of segments plus one.
std::vector<Segment> segmentsOf(const g::Path& path) {
  std::vector<Segment> segments;
  g::Point current, subpathStart;
  bool started = false;
  for (const auto& e : path.elements()) {
    switch (e.type) {
      case g::Path::ElementType::MoveTo:
        if (started && !segments.empty()) {
          // A new subpath jumps: keep it as a straight (instant) move.
          segments.push_back({g::Path::ElementType::LineTo, current, {}, {}, e.points[0]});
        }
        current = subpathStart = e.points[0];
        started = true;
        break;
      case g::Path::ElementType::LineTo:
        segments.push_back({e.type, current, {}, {}, e.points[0]});
        current = e.points[0];
        break;
      case g::Path::ElementType::QuadCurveTo:
        segments.push_back({e.type, current, e.points[0], {}, e.points[1]});
        current = e.points[1];
        break;
      case g::Path::ElementType::CurveTo:
        segments.push_back({e.type, current, e.points[0], e.points[1], e.points[2]});
        current = e.points[2];
        break;
      case g::Path::ElementType::Close:
        segments.push_back({g::Path::ElementType::LineTo, current, {}, {}, subpathStart});
        current = subpathStart;
        break;
    }
  }
  return segments;
}

// Evaluates the segment's Bézier point at t and its derivative, which is an unnormalised tangent.
// For example, a quadratic (0,0), (1,2), (2,0) at t = 0.5 gives the point (1,1) and the tangent
// (2,0). Stored segments are only lines, quadratics or cubics, so the default branch handles
// lines.
g::Point pointOn(const Segment& s, double t, g::Point* tangent) {
  const double u = 1 - t;
  g::Point p, d;
  switch (s.type) {
    case g::Path::ElementType::QuadCurveTo:
      p = {u * u * s.start.x + 2 * u * t * s.c1.x + t * t * s.end.x,
           u * u * s.start.y + 2 * u * t * s.c1.y + t * t * s.end.y};
      d = {2 * u * (s.c1.x - s.start.x) + 2 * t * (s.end.x - s.c1.x),
           2 * u * (s.c1.y - s.start.y) + 2 * t * (s.end.y - s.c1.y)};
      break;
    case g::Path::ElementType::CurveTo:
      p = {u * u * u * s.start.x + 3 * u * u * t * s.c1.x + 3 * u * t * t * s.c2.x + t * t * t * s.end.x,
           u * u * u * s.start.y + 3 * u * u * t * s.c1.y + 3 * u * t * t * s.c2.y + t * t * t * s.end.y};
      d = {3 * u * u * (s.c1.x - s.start.x) + 6 * u * t * (s.c2.x - s.c1.x) + 3 * t * t * (s.end.x - s.c2.x),
           3 * u * u * (s.c1.y - s.start.y) + 6 * u * t * (s.c2.y - s.c1.y) + 3 * t * t * (s.end.y - s.c2.y)};
      break;
    default:
      p = {s.start.x + (s.end.x - s.start.x) * t, s.start.y + (s.end.y - s.start.y) * t};
      d = {s.end.x - s.start.x, s.end.y - s.start.y};
      break;
  }
  if (tangent) *tangent = d;
  return p;
}

// Uniform Catmull-Rom: it gives p1 at t = 0 and p2 at t = 1, with p0 and p3 shaping the curve
// between.
double catmull(double p0, double p1, double p2, double p3, double t) {
  return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

AnimatableValue cubicValue(const AnimatableValue& v0, const AnimatableValue& v1,
                           const AnimatableValue& v2, const AnimatableValue& v3, double t) {
  // A spline is used only when all four values are numbers, or all four are points. Any other mix
  // falls back to linear between v1 and v2.
  if (std::holds_alternative<double>(v1) && v0.index() == v1.index() && v2.index() == v1.index() &&
      v3.index() == v1.index()) {
    return catmull(std::get<double>(v0), std::get<double>(v1), std::get<double>(v2),
                   std::get<double>(v3), t);
  }
  if (std::holds_alternative<g::Point>(v1) && v0.index() == v1.index() &&
      v2.index() == v1.index() && v3.index() == v1.index()) {
    const auto& a = std::get<g::Point>(v0);
    const auto& b = std::get<g::Point>(v1);
    const auto& c = std::get<g::Point>(v2);
    const auto& d = std::get<g::Point>(v3);
    return g::Point{catmull(a.x, b.x, c.x, d.x, t), catmull(a.y, b.y, c.y, d.y, t)};
  }
  return interpolate(v1, v2, t);
}

}  // namespace

// `count` is the number of keyframes. A path of n segments gives n + 1 keyframes, and a path
// without segments gives an empty value, which write skips.
AnimatableValue KeyframeAnimation::valueAt(double fraction, double* tangentAngle) const {
  std::vector<Segment> segments;
  std::size_t count = values_.size();
  if (path_) {
    segments = segmentsOf(*path_);
    if (segments.empty()) return {};
    count = segments.size() + 1;
  }
  if (count == 0) return {};
  // With a single keyframe the value is constant and no tangent is set.
  if (count == 1) return path_ ? AnimatableValue(segments.front().start) : values_.front();

  // Key times: as given when there are enough of them (extra ones are
  // ignored), evenly spaced otherwise; paced modes space by distance.
  std::vector<double> times;
  const bool paced = calculationMode_ == CalculationMode::Paced ||
                     calculationMode_ == CalculationMode::CubicPaced;
  // Paced modes ignore keyTimes. A path segment's length is approximated by 16 chords. If every
  // length is zero, the times fall back to even spacing, and times.size() before the push is the
  // keyframe index.
  if (paced) {
    std::vector<double> lengths;
    double total = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
      double len = 0;
      if (path_) {
        g::Point prev = segments[i].start;
        for (int k = 1; k <= 16; ++k) {
          g::Point p = pointOn(segments[i], k / 16.0, nullptr);
          len += std::hypot(p.x - prev.x, p.y - prev.y);
          prev = p;
        }
      } else {
        len = valueDistance(values_[i], values_[i + 1]);
      }
      lengths.push_back(len);
      total += len;
    }
    times.push_back(0);
    double acc = 0;
    for (double len : lengths) {
      acc += len;
      times.push_back(total > 0 ? acc / total : static_cast<double>(times.size()) / (count - 1));
    }
  } else if (keyTimes_.size() >= count) {
    // Key times are used only when there are at least `count` of them, and they are not checked
    // for order or range.
    times.assign(keyTimes_.begin(), keyTimes_.begin() + static_cast<long>(count));
  } else {
    // For example, three keyframes give the times 0, 0.5 and 1.
    for (std::size_t i = 0; i < count; ++i) times.push_back(static_cast<double>(i) / (count - 1));
  }

  auto valueOf = [&](std::size_t i) -> AnimatableValue {
    if (!path_) return values_[i];
    // Path keyframes are the segment end points, with the first segment's start as index 0.
    return i == 0 ? segments[0].start : segments[i - 1].end;
  };

  // Picks the last keyframe whose time is at or before `fraction`. With times 0, 0.5 and 1, a
  // fraction of 0.7 gives index 1. No tangent is set in this mode.
  if (calculationMode_ == CalculationMode::Discrete) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (fraction >= times[i]) index = i;
    }
    return valueOf(index);
  }

  if (fraction <= times.front()) {
    if (tangentAngle && path_) {
      g::Point d;
      pointOn(segments.front(), 0, &d);
      *tangentAngle = std::atan2(d.y, d.x);
    }
    return valueOf(0);
  }
  // The default covers fractions at or past the last time, where local is then clamped to 1. For
  // example, with times 0, 0.25 and 1 and a fraction of 0.4, seg is 1, span is 0.75 and local is
  // 0.2.
  std::size_t seg = count - 2;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (fraction < times[i + 1]) {
      seg = i;
      break;
    }
  }
  const double span = times[seg + 1] - times[seg];
  // Equal neighbouring key times give a zero span, which jumps to the segment's end.
  double local = span > 0 ? (fraction - times[seg]) / span : 1;
  local = std::clamp(local, 0.0, 1.0);
  // A per-segment timing function applies only where one exists at that index. Missing ones leave
  // the segment linear.
  if (seg < timingFunctions_.size()) local = timingFunctions_[seg].evaluate(local);

  if (path_) {
    g::Point d;
    g::Point p = pointOn(segments[seg], local, &d);
    if (tangentAngle) *tangentAngle = std::atan2(d.y, d.x);
    return p;
  }
  const bool cubic = calculationMode_ == CalculationMode::Cubic ||
                     calculationMode_ == CalculationMode::CubicPaced;
  // At the ends the outer neighbour repeats the end keyframe. The cubic path sets no tangent.
  if (cubic) {
    const auto& v0 = values_[seg == 0 ? 0 : seg - 1];
    const auto& v3 = values_[std::min(seg + 2, count - 1)];
    return cubicValue(v0, values_[seg], values_[seg + 1], v3, local);
  }
  // Linear point keyframes turn toward the segment's straight direction.
  if (tangentAngle && std::holds_alternative<g::Point>(values_[seg])) {
    const auto& a = std::get<g::Point>(values_[seg]);
    const auto& b = std::get<g::Point>(values_[seg + 1]);
    *tangentAngle = std::atan2(b.y - a.y, b.x - a.x);
  }
  return interpolate(values_[seg], values_[seg + 1], local);
}

void KeyframeAnimation::apply(double fraction, double, Layer& target, const Layer& model) const {
  double angle = 0;
  // The angle is requested only when rotation is on, and it stays 0 when valueAt sets no tangent.
  AnimatableValue v = valueAt(fraction, rotationMode_ != RotationMode::None ? &angle : nullptr);
  write(target, model, v);
  // Runs after write so the rotation is concatenated with whatever transform the target holds at
  // this point, including one this animation just wrote. AutoReverse turns it by π so the layer
  // faces backwards along the path.
  if (rotationMode_ != RotationMode::None) {
    if (rotationMode_ == RotationMode::AutoReverse) angle += std::numbers::pi;
    target.setValueForKeyRaw(
        "transform", g::concat(g::makeRotation3D(angle, 0, 0, 1), target.transform()));
  }
}

// --- AnimationGroup ---

std::shared_ptr<AnimationGroup> AnimationGroup::animation() {
  return std::shared_ptr<AnimationGroup>(new AnimationGroup);
}

std::shared_ptr<Animation> AnimationGroup::copy() const {
  // Children are copied too, so the added group never shares them with the caller's group. Null
  // children stay null.
  auto g = std::shared_ptr<AnimationGroup>(new AnimationGroup(*this));
  for (auto& child : g->animations_) {
    if (child) child = child->copy();
  }
  return g;
}

void AnimationGroup::setAnimations(std::vector<std::shared_ptr<Animation>> animations) {
  animations_ = std::move(animations);
}

void AnimationGroup::apply(double fraction, double passDuration, Layer& target,
                           const Layer& model) const {
  // t is seconds into the group's current pass, and each child is offset by its beginTime. For
  // example, with a group pass of 2 and a fraction of 0.75, t = 1.5. A child beginning at 0.5 with
  // duration 0.5 then has elapsed 1 against an active length of 0.5, so it holds its end.
  const double t = fraction * passDuration;
  for (const auto& child : animations_) {
    if (!child) continue;
    const double childPass = child->resolvedDuration(passDuration);
    const double childActive = child->activeDuration(passDuration);
    double elapsed = t - child->beginTime();
    std::optional<double> f;
    // A child whose time ran out inside the group keeps its end value while
    // the group lasts (the group clips, it does not reset).
    if (elapsed >= childActive && std::isfinite(childActive) && elapsed >= 0) {
      // Sampling just inside the active time returns the child's end fraction whatever its own
      // fill mode is.
      f = child->fractionAt(childActive - 1e-9, passDuration);
    } else {
      // Before its begin time a child shows only if it fills backwards. Children are applied in
      // order, so a later child writing the same key overwrites an earlier one.
      f = child->fractionAt(elapsed, passDuration);
    }
    if (f) child->apply(*f, childPass, target, model);
  }
}

// Concatenates the children's key paths and keeps duplicates.
std::vector<std::string> AnimationGroup::animatedKeyPaths() const {
  std::vector<std::string> keys;
  for (const auto& child : animations_) {
    if (!child) continue;
    auto more = child->animatedKeyPaths();
    keys.insert(keys.end(), more.begin(), more.end());
  }
  return keys;
}

// --- Transition ---

std::shared_ptr<Transition> Transition::animation() {
  return std::shared_ptr<Transition>(new Transition);
}

std::shared_ptr<Animation> Transition::copy() const {
  return std::shared_ptr<Transition>(new Transition(*this));
}

// Writes nothing, so fraction and layers are unused.
void Transition::apply(double, double, Layer&, const Layer&) const {
  // The layer records the old picture and the compositor cross-fades it.
}

}  // namespace platform::ui
