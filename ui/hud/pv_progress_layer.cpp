/*
 * Keeps progress in a plain field but routes every access through the layer's key-value paths so
 * the layer system can animate it. setProgress goes through setValueForKey and arrives in
 * setValueForKeyRaw. needsDisplayForKey redraws the layer on each change, and actionForKey
 * supplies the animation. initWithLayer copies the value into the layer's copies, so the
 * interpolated value reaches drawInContext.
 */
#include "ui/hud/pv_progress_layer.h"

#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"

namespace courier::hud {

namespace ui = platform::ui;

void PVProgressLayer::init() {
  Layer::init();
  // A change of size redraws the ring at its new size.
  setNeedsDisplayOnBoundsChange(true);
}

void PVProgressLayer::setProgress(double progress) { setValueForKey(kPVProgressKey, progress); }

bool PVProgressLayer::needsDisplayForKey(const std::string& key) const {
  return key == kPVProgressKey || Layer::needsDisplayForKey(key);
}

std::shared_ptr<ui::Animation> PVProgressLayer::actionForKey(const std::string& key) {
  if (key != kPVProgressKey) return Layer::actionForKey(key);
  // With actions disabled no animation is made, so the new value is drawn at once.
  if (ui::Transaction::disableActions()) return nullptr;
  auto animation = ui::BasicAnimation::animationWithKeyPath(key);
  // The animation starts from the presentation value, so a change made mid-animation continues
  // from what is on screen.
  animation->setFromValue(presentationLayer()->valueForKey(key));
  animation->setTimingFunction(ui::TimingFunction::easeOut());
  // Duration 0: the enclosing transaction's.
  return animation;
}

ui::AnimatableValue PVProgressLayer::valueForKey(const std::string& key) const {
  if (key == kPVProgressKey) return progress_;
  return Layer::valueForKey(key);
}

void PVProgressLayer::initWithLayer(const ui::Layer& other) {
  Layer::initWithLayer(other);
  // The value is copied only when the other layer is a PVProgressLayer.
  if (const auto* o = dynamic_cast<const PVProgressLayer*>(&other)) progress_ = o->progress_;
}

bool PVProgressLayer::setValueForKeyRaw(const std::string& key, const ui::AnimatableValue& value) {
  if (key == kPVProgressKey) {
    // A value that is not a double is dropped, but the key still counts as handled, so the base
    // layer never stores it.
    if (const double* d = std::get_if<double>(&value)) progress_ = *d;
    return true;
  }
  return Layer::setValueForKeyRaw(key, value);
}

}  // namespace courier::hud
