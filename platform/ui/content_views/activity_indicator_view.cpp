/*
 * Draws a ring of twelve spokes whose brightness turns once a second while animating.
 * startAnimating records the clock time and schedules a repeating timer that holds the view only
 * weakly. Each tick works the phase out from the time elapsed, not from a count of ticks, and asks
 * for a redraw only when the phase changes. drawRect reads phase_ to fade the spokes behind the
 * brightest one. Both stopAnimating and the destructor invalidate the timer.
 */
#include "platform/ui/content_views/activity_indicator_view.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/threads/clock.h"
#include "platform/threads/timer.h"

namespace platform::ui {

namespace {
constexpr int kSpokes = 12;
// One full turn of the bright spoke per second.
constexpr double kTurnSeconds = 1.0;
}  // namespace

// A repeating timer keeps firing until invalidated, so it is stopped here as well as in
// stopAnimating.
ActivityIndicatorView::~ActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

graphics::Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
  return style == ActivityIndicatorViewStyle::WhiteLarge ? graphics::Size{37, 37} : graphics::Size{20, 20};
}

void ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  initWithFrame({{0, 0}, sizeForStyle(style)});
}

void ActivityIndicatorView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setOpaque(false);
  setUserInteractionEnabled(false);
  // animating_ is still false at this point, so with the default hidesWhenStopped the view starts
  // out hidden.
  setHidden(hidesWhenStopped_ && !animating_);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  setNeedsDisplay();
}

graphics::Color ActivityIndicatorView::color() const {
  if (color_) return *color_;
  return style_ == ActivityIndicatorViewStyle::Gray ? graphics::makeColor(0.5, 0.5, 0.5)
                                                    : graphics::kWhiteColor;
}

void ActivityIndicatorView::setColor(std::optional<graphics::Color> color) {
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool value) {
  hidesWhenStopped_ = value;
  // While animating, the view stays visible; the new setting takes effect at stopAnimating.
  if (!animating_) setHidden(value);
}

void ActivityIndicatorView::startAnimating() {
  assertMainThread();
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  startTime_ = threads::Clock::now();
  phase_ = 0;
  setNeedsDisplay();
  // The timer captures only a weak pointer, so it does not keep the view alive; once the view is
  // gone, the next tick invalidates the timer.
  std::weak_ptr<View> weak = sharedView();
  timer_ = threads::Timer::scheduled(kTurnSeconds / kSpokes, true, [weak](threads::Timer& timer) {
    auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock());
    if (!self) {
      timer.invalidate();
      return;
    }
    double elapsed = threads::Clock::now() - self->startTime_;
    // The interval is 1/12 s. At 0.25 s elapsed the division can give 2.9999…; the 1e-9 makes it
    // floor to 3. At 1.1 s it gives 13.2, and 13 % 12 is 1. Because the phase comes from elapsed
    // time, late or missed ticks do not slow the turn.
    int phase = static_cast<int>(std::floor(elapsed / (kTurnSeconds / kSpokes) + 1e-9)) % kSpokes;
    if (phase != self->phase_) {
      self->phase_ = phase;
      self->setNeedsDisplay();
    }
  });
}

void ActivityIndicatorView::stopAnimating() {
  // The timer is released even when animating_ is already false.
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  if (!animating_) return;
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

graphics::Size ActivityIndicatorView::sizeThatFits(const graphics::Size&) const {
  return sizeForStyle(style_);
}

void ActivityIndicatorView::drawRect(const graphics::Rect&, graphics::Context& context) {
  graphics::Rect b = bounds();
  double radius = std::min(b.size.width, b.size.height) / 2;
  // Empty or zero-size bounds draw nothing.
  if (radius <= 0) return;
  graphics::Point c = graphics::center(b);
  double inner = radius * 0.45;
  // For a 20 x 20 view: radius 10, inner 4.5, width 1.6. The outer end sits at 9.2, so the round
  // cap stays inside the bounds.
  double width = std::max(1.5, radius * 0.16);
  context.setLineWidth(width);
  context.setLineCap(graphics::LineCap::Round);
  graphics::Color base = color();
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at `phase_` is brightest; those behind it fade out.
    int age = (phase_ - i + kSpokes) % kSpokes;
    // Age 0 gives alpha 1.0, and age 11 gives 1 − 0.7 = 0.3. This alpha is then multiplied into
    // the colour's own alpha.
    double alpha = 1.0 - 0.7 * age / (kSpokes - 1);
    // Spoke 0 lies along −π/2, and each following spoke is π/6 further on.
    double angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / kSpokes;
    graphics::Path spoke;
    spoke.moveTo({c.x + inner * std::cos(angle), c.y + inner * std::sin(angle)});
    spoke.addLineTo({c.x + (radius - width / 2) * std::cos(angle), c.y + (radius - width / 2) * std::sin(angle)});
    context.setStrokeColor(graphics::withAlpha(base, base.alpha * alpha));
    context.strokePath(spoke);
  }
}

}  // namespace platform::ui
