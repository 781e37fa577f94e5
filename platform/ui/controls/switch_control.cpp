/*
 * Draws an on/off switch and animates its knob from the current value and the clock time when a
 * slide began. setOn records that start time. When animated, it also schedules a repeating 1/60 s
 * timer that only asks for redraws. drawRect reads knobPosition on every draw, so the animation
 * lives entirely in slideStart_ and the clock. A tap that ends inside the bounds flips the value
 * with a slide, then sends the value-changed event.
 */
#include "platform/ui/controls/switch_control.h"

#include <algorithm>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/threads/clock.h"
#include "platform/threads/timer.h"

namespace platform::ui {

namespace {
// Slide length; it scales the knob's progress and also tells the timer when to stop.
constexpr double kSlideSeconds = 0.25;
constexpr graphics::Color kOffTrack{0.9, 0.9, 0.9, 1};
}  // namespace

void Switch::initWithFrame(const graphics::Rect& frame) {
  // Only the origin of the given frame is kept; the size is always kSize.
  Control::initWithFrame({frame.origin, kSize});
  setOpaque(false);
}

void Switch::setOn(bool on, bool animated) {
  // An unchanged value returns here with no redraw and no timer.
  if (on_ == on) return;
  on_ = on;
  // -1 means no slide is running, so knobPosition returns the target directly.
  slideStart_ = animated ? threads::Clock::now() : -1;
  setNeedsDisplay();
  if (animated) {
    // Redraw through the slide so the knob moves.
    std::weak_ptr<View> weak = sharedView();
    // The timer holds the switch weakly. It stops once the switch is gone, once a later setOn
    // without animation clears slideStart_, or once the slide time has passed. The last pass
    // clears slideStart_ and redraws at the end position.
    threads::Timer::scheduled(1.0 / 60, true, [weak](threads::Timer& timer) {
      auto self = std::static_pointer_cast<Switch>(weak.lock());
      if (!self || self->slideStart_ < 0 ||
          threads::Clock::now() - self->slideStart_ >= kSlideSeconds) {
        if (self) {
          self->slideStart_ = -1;
          self->setNeedsDisplay();
        }
        timer.invalidate();
        return;
      }
      self->setNeedsDisplay();
    });
  }
}

double Switch::knobPosition() const {
  double target = on_ ? 1.0 : 0.0;
  if (slideStart_ < 0) return target;
  // Example: 0.1 s into a slide, t = 0.1 / 0.25 = 0.4. Switching on draws the knob at 0.4;
  // switching off draws it at 0.6.
  double t = std::clamp((threads::Clock::now() - slideStart_) / kSlideSeconds, 0.0, 1.0);
  return on_ ? t : 1.0 - t;
}

void Switch::setOnTintColor(graphics::Color color) {
  onTint_ = color;
  setNeedsDisplay();
}

void Switch::drawRect(const graphics::Rect&, graphics::Context& context) {
  graphics::Rect b = {{0, 0}, kSize};
  double position = knobPosition();
  graphics::Path track;
  track.addRoundedRect(graphics::inset(b, 0.5, 0.5), kSize.height / 2);
  // The track colour flips halfway through the slide, not at its end.
  context.setFillColor(position > 0.5 ? onTint_ : kOffTrack);
  context.fillPath(track);
  double knob = kSize.height - 4;
  // The knob is 27 wide (31 - 4). x runs from 2 at position 0 to 2 + (51 - 27 - 4) = 22 at
  // position 1, leaving 2 on each side.
  double x = 2 + position * (kSize.width - knob - 4);
  context.setFillColor(graphics::kWhiteColor);
  context.fillEllipse({{x, 2}, {knob, knob}});
}

void Switch::endTrackingWithTouch(const Touch* touch, const Event* event) {
  Control::endTrackingWithTouch(touch, event);
  // A touch that ends outside the bounds, or a missing touch, leaves the value alone.
  if (!touch || !graphics::contains(bounds(), touch->locationInView(this))) return;
  setOn(!on_, true);
  // Sent after setOn, so handlers already read the new value.
  sendActionsForControlEvents(kControlEventValueChanged);
}

}  // namespace platform::ui
