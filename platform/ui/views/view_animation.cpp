/*
 * Turns the changes made inside a view animation block into layer animations. View::animate opens
 * a transaction, stores the completion on its group and pushes a ViewAnimationContext. It runs the
 * block, then pops the context and commits. Each animatable layer change asks the view's
 * actionForLayer, which builds a BasicAnimation from the top context. performWithoutAnimation
 * pushes a disabled context so nested changes get no animation. transition instead attaches one
 * Fade transition to the view's layer and pushes no context.
 */
#include <algorithm>

#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/layers/transaction.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_animation_context.h"

namespace platform::ui {

namespace detail {

std::vector<ViewAnimationContext>& viewAnimationStack() {
  // Allocated once and never freed, so the stack stays usable during static destruction.
  static auto* stack = new std::vector<ViewAnimationContext>;
  return *stack;
}

}  // namespace detail

namespace {

// Checked both when a block opens and at each action lookup, so turning it off inside a block
// stops the changes that follow from animating.
bool animationsEnabled = true;

// Only these layer keys animate in a block; any other key gets no action.
bool isViewAnimatableKey(const std::string& key) {
  return key == "bounds" || key == "position" || key == "transform" || key == "opacity" ||
         key == "backgroundColor";
}

TimingFunction curveFor(AnimationOptions options) {
  // Masks the two curve bits: CurveLinear | Repeat = (3 << 16) | 8 masks to 3 << 16, giving
  // linear.
  switch (options & (3u << 16)) {
    case kAnimationOptionCurveEaseIn: return TimingFunction::easeIn();
    case kAnimationOptionCurveEaseOut: return TimingFunction::easeOut();
    case kAnimationOptionCurveLinear: return TimingFunction::linear();
    default: return TimingFunction::easeInEaseOut();
  }
}

// Even an immediate completion runs on a later turn of the main loop, never inside the caller.
void completeLater(std::function<void(bool)> completion) {
  if (completion) detail::postToMainLoop([completion = std::move(completion)] { completion(true); });
}

}  // namespace

std::optional<std::shared_ptr<Animation>> View::actionForLayer(Layer& layer, const std::string& key) {
  const auto& stack = detail::viewAnimationStack();
  // Views do not animate implicitly: outside animation blocks there is no
  // action.
  if (stack.empty() || stack.back().disabled || !animationsEnabled || !isViewAnimatableKey(key) ||
      &layer != layer_.get()) {
    return std::shared_ptr<Animation>();
  }
  const auto& context = stack.back();
  auto animation = BasicAnimation::animationWithKeyPath(key);
  const bool fromScreen = (context.options & kAnimationOptionBeginFromCurrentState) != 0;
  // BeginFromCurrentState starts from the value drawn now, so a running animation continues from
  // where it is; otherwise the layer's model value is used.
  animation->setFromValue(fromScreen ? layer.presentationLayer()->valueForKey(key) : layer.valueForKey(key));
  animation->setDuration(context.duration);
  animation->setTimingFunction(curveFor(context.options));
  if (context.delay > 0) {
    // Starts `delay` seconds later on the media clock; Backwards fill covers the span before that
    // start.
    animation->setBeginTime(detail::mediaTime() + context.delay);
    animation->setFillMode(FillMode::Backwards);
  }
  if (!(context.options & kAnimationOptionAllowUserInteraction)) {
    animation->setValueForKey(detail::kAnimationRefusesTouchesKey, base::Value(true));
  }
  if (context.options & kAnimationOptionRepeat) animation->setRepeatCount(kRepeatForever);
  if (context.options & kAnimationOptionAutoreverse) animation->setAutoreverses(true);
  return std::shared_ptr<Animation>(animation);
}

void View::animate(double duration, double delay, AnimationOptions options,
                   const std::function<void()>& animations, std::function<void(bool)> completion) {
  assertMainThread();
  if (duration <= 0 || !animationsEnabled) {
    // The disabled context keeps the changes from animating even inside an enclosing block.
    performWithoutAnimation(animations);
    completeLater(std::move(completion));
    return;
  }
  Transaction::begin();
  auto& group = *detail::transactionStack().back().group;
  group.viewBlock = true;
  group.blockCompletion = std::move(completion);
  // Negative delays become 0; the pop before commit means changes made afterwards see the
  // enclosing block or none.
  detail::viewAnimationStack().push_back({duration, std::max(0.0, delay), options, false});
  if (animations) animations();
  detail::viewAnimationStack().pop_back();
  Transaction::commit();
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  animate(duration, 0, kAnimationOptionNone, animations, std::move(completion));
}

void View::transition(const std::shared_ptr<View>& view, double duration, AnimationOptions options,
                      const std::function<void()>& animations, std::function<void(bool)> completion) {
  assertMainThread();
  // Masks the three transition bits: (5 << 20) | AllowUserInteraction masks to 5 << 20, a
  // cross-dissolve.
  const bool dissolve = (options & (7u << 20)) == kAnimationOptionTransitionCrossDissolve;
  if (!view || duration <= 0 || !animationsEnabled || !dissolve) {
    // Nothing is pushed here, so property changes take their actions from any enclosing block.
    if (animations) animations();
    completeLater(std::move(completion));
    return;
  }
  Transaction::begin();
  auto& group = *detail::transactionStack().back().group;
  group.viewBlock = true;
  group.blockCompletion = std::move(completion);
  auto fade = Transition::animation();
  fade->setType(TransitionType::Fade);
  fade->setDuration(duration);
  fade->setTimingFunction(curveFor(options));
  if (!(options & kAnimationOptionAllowUserInteraction)) {
    fade->setValueForKey(detail::kAnimationRefusesTouchesKey, base::Value(true));
  }
  // Pending layout is applied before the fade is attached and `animations` run.
  view->layoutIfNeeded();
  view->layer()->addAnimation(fade, "transition");
  if (animations) animations();
  Transaction::commit();
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  detail::viewAnimationStack().push_back({0, 0, kAnimationOptionNone, true});
  if (changes) changes();
  detail::viewAnimationStack().pop_back();
}

bool View::areAnimationsEnabled() { return animationsEnabled; }
void View::setAnimationsEnabled(bool enabled) { animationsEnabled = enabled; }

}  // namespace platform::ui
