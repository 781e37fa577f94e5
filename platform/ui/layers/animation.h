// Explicit layer animations: basic (from/to/by), keyframe (values or a
// path), groups and transitions, plus the timing they share. An animation is
// configured on the main thread and copied when added to a layer
// (Layer::addAnimation); the copy runs on the platform clock
// (threads::Clock), so a test clock steps it. Main thread only.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/graphics/path.h"
#include "platform/ui/layers/animatable_value.h"
#include "platform/ui/layers/timing_function.h"

namespace platform::ui {

class Animation;
class Layer;

// Duration an animation with duration 0 gets when it is added outside any
// transaction that says otherwise.
inline constexpr double kDefaultAnimationDuration = 0.25;
inline constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

// Whether the animation's values stay in effect outside its active time.
enum class FillMode { Removed, Forwards, Backwards, Both };

// How keyframe values are joined between key times.
enum class CalculationMode { Linear, Discrete, Paced, Cubic, CubicPaced };

// Auto turns the layer to follow the tangent of a keyframe path.
enum class RotationMode { None, Auto, AutoReverse };

// Now on the clock animations run on (seconds of threads::Clock): the base
// for a begin time, as in setBeginTime(currentMediaTime() + delay).
double currentMediaTime();

// Told when an animation starts and stops. Optional operations do nothing.
// Called on the main thread.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(Animation& /*animation*/) {}
  // `finished` is false when the animation was removed (or replaced by another
  // under the same key) before its end.
  virtual void animationDidStop(Animation& /*animation*/, bool /*finished*/) {}
};

class Animation : public std::enable_shared_from_this<Animation> {
 public:
  virtual ~Animation() = default;

  // A deep copy (the delegate and closures are shared).
  virtual std::shared_ptr<Animation> copy() const = 0;

  // Seconds of one pass; 0 takes the enclosing transaction's duration when
  // added to a layer (0.25 s by default), or the group's inside a group.
  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  // Clock time at which it starts; 0 means "when added". Inside a group:
  // seconds after the group's start.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double time) { beginTime_ = time; }
  double repeatCount() const { return repeatCount_; }
  void setRepeatCount(double count) { repeatCount_ = count; }
  bool autoreverses() const { return autoreverses_; }
  void setAutoreverses(bool value) { autoreverses_ = value; }
  double speed() const { return speed_; }
  void setSpeed(double speed) { speed_ = speed; }
  FillMode fillMode() const { return fillMode_; }
  void setFillMode(FillMode mode) { fillMode_ = mode; }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool value) { removedOnCompletion_ = value; }
  // Empty means the default curve.
  const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::optional<TimingFunction> f) { timingFunction_ = std::move(f); }

  // Kept strongly, as the animation lives only as long as it runs.
  const std::shared_ptr<AnimationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }
  // Closure alternative to the delegate's animationDidStop; both are told.
  using Completion = std::function<void(bool finished)>;
  const Completion& completion() const { return completion_; }
  void setCompletion(Completion completion) { completion_ = std::move(completion); }

  // Free key-value storage carried with the animation (and its copies).
  base::Value valueForKey(const std::string& key) const;
  void setValueForKey(const std::string& key, base::Value value);

  // --- Timing, used by layers and groups ---

  // One pass's length, resolved (duration or `inherited` when it is 0).
  double resolvedDuration(double inherited) const;
  // Total active length: passes x repeats x (2 when autoreversing).
  double activeDuration(double inherited) const;
  // The fraction (0..1, timing curve applied) of one pass at `elapsed`
  // seconds after the start, or empty when outside the active time and the
  // fill mode does not hold the value there.
  std::optional<double> fractionAt(double elapsed, double inherited) const;

  // Writes the animated values at `fraction` into `target` (a presentation
  // copy). `model` is the layer the animation runs on.
  virtual void apply(double fraction, double passDuration, Layer& target, const Layer& model) const = 0;

  // Key paths the animation changes (for redraw decisions).
  virtual std::vector<std::string> animatedKeyPaths() const = 0;

 protected:
  Animation() = default;
  Animation(const Animation&) = default;
  Animation& operator=(const Animation&) = default;

 private:
  double duration_ = 0;
  double beginTime_ = 0;
  double repeatCount_ = 0;
  bool autoreverses_ = false;
  double speed_ = 1;
  FillMode fillMode_ = FillMode::Removed;
  bool removedOnCompletion_ = true;
  std::optional<TimingFunction> timingFunction_;
  std::shared_ptr<AnimationDelegate> delegate_;
  Completion completion_;
  std::map<std::string, base::Value> values_;
};

// Animates one key path of the layer: "opacity", "position", "bounds",
// "transform", "transform.rotation.z" (also "transform.rotation"),
// "transform.scale", "backgroundColor", "shadowColor", "shadowOpacity", or a
// custom key holding a number.
class PropertyAnimation : public Animation {
 public:
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
  // The animated value is added to the model value.
  bool isAdditive() const { return additive_; }
  void setAdditive(bool value) { additive_ = value; }
  std::vector<std::string> animatedKeyPaths() const override { return {keyPath_}; }

 protected:
  PropertyAnimation() = default;
  void write(Layer& target, const Layer& model, const AnimatableValue& value) const;

 private:
  std::string keyPath_;
  bool additive_ = false;
};

// From one value to another. Missing ends are taken from the model value
// (from = model when only `to` is given, to = model when only `from` is
// given, to = from + by with `by`).
class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);
  std::shared_ptr<Animation> copy() const override;

  const AnimatableValue& fromValue() const { return from_; }
  void setFromValue(AnimatableValue v) { from_ = std::move(v); }
  const AnimatableValue& toValue() const { return to_; }
  void setToValue(AnimatableValue v) { to_ = std::move(v); }
  const AnimatableValue& byValue() const { return by_; }
  void setByValue(AnimatableValue v) { by_ = std::move(v); }

  void apply(double fraction, double passDuration, Layer& target, const Layer& model) const override;

 private:
  AnimatableValue from_, to_, by_;
};

// Through a list of values (or along a path for point properties) at key
// times (fractions 0..1 of the duration; evenly spaced when missing).
// `timingFunctions` (one per segment) shape each segment.
class KeyframeAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string keyPath);
  std::shared_ptr<Animation> copy() const override;

  const std::vector<AnimatableValue>& values() const { return values_; }
  void setValues(std::vector<AnimatableValue> values) { values_ = std::move(values); }
  // A path replaces the values: its end points are the keyframes.
  const std::optional<graphics::Path>& path() const { return path_; }
  void setPath(std::optional<graphics::Path> path) { path_ = std::move(path); }
  const std::vector<double>& keyTimes() const { return keyTimes_; }
  void setKeyTimes(std::vector<double> keyTimes) { keyTimes_ = std::move(keyTimes); }
  const std::vector<TimingFunction>& timingFunctions() const { return timingFunctions_; }
  void setTimingFunctions(std::vector<TimingFunction> f) { timingFunctions_ = std::move(f); }
  CalculationMode calculationMode() const { return calculationMode_; }
  void setCalculationMode(CalculationMode mode) { calculationMode_ = mode; }
  RotationMode rotationMode() const { return rotationMode_; }
  void setRotationMode(RotationMode mode) { rotationMode_ = mode; }

  // The keyframe value at `fraction` (and, for paths, the tangent angle).
  AnimatableValue valueAt(double fraction, double* tangentAngle = nullptr) const;

  void apply(double fraction, double passDuration, Layer& target, const Layer& model) const override;

 private:
  std::vector<AnimatableValue> values_;
  std::optional<graphics::Path> path_;
  std::vector<double> keyTimes_;
  std::vector<TimingFunction> timingFunctions_;
  CalculationMode calculationMode_ = CalculationMode::Linear;
  RotationMode rotationMode_ = RotationMode::None;
};

// Runs its animations together on the group's time line; a child with
// duration 0 lasts the group's duration, and children are clipped to it.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> animation();
  std::shared_ptr<Animation> copy() const override;

  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<Animation>> animations);

  void apply(double fraction, double passDuration, Layer& target, const Layer& model) const override;
  std::vector<std::string> animatedKeyPaths() const override;

 private:
  std::vector<std::shared_ptr<Animation>> animations_;
};

enum class TransitionType { Fade, MoveIn, Push, Reveal };
enum class TransitionSubtype { None, FromRight, FromLeft, FromTop, FromBottom };

// Changes a layer's look from how it was drawn when the transition was
// added to how it is drawn now: the old picture fades out over the new one.
class Transition : public Animation {
 public:
  static std::shared_ptr<Transition> animation();
  std::shared_ptr<Animation> copy() const override;

  TransitionType type() const { return type_; }
  void setType(TransitionType type) { type_ = type; }
  TransitionSubtype subtype() const { return subtype_; }
  void setSubtype(TransitionSubtype subtype) { subtype_ = subtype; }

  void apply(double fraction, double passDuration, Layer& target, const Layer& model) const override;
  std::vector<std::string> animatedKeyPaths() const override { return {}; }

 private:
  TransitionType type_ = TransitionType::Fade;
  TransitionSubtype subtype_ = TransitionSubtype::None;
};

}  // namespace platform::ui
