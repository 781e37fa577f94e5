/*
 * Draws one dot per page, centred in the bounds, with the current page's dot in its own color. A
 * completed tap becomes a one-page step, sent as ValueChanged. The page count and current page are
 * clamped on every set. The rule that hides the control for a single page is applied again
 * whenever the count or the flag changes.
 */
#include "platform/ui/controls/page_control.h"

#include <algorithm>

#include "platform/graphics/context.h"

namespace platform::ui {

namespace {
constexpr double kDot = 7;
constexpr double kSpacing = 9;
}  // namespace

void PageControl::initWithFrame(const graphics::Rect& frame) {
  Control::initWithFrame(frame);
  setOpaque(false);
}

void PageControl::setNumberOfPages(long pages) {
  // A negative count becomes 0, and the current page is pulled back into range: with 3 pages,
  // current 5 becomes 2; with 0 pages it is 0.
  pages_ = std::max(0L, pages);
  current_ = std::clamp(current_, 0L, std::max(0L, pages_ - 1));
  updateVisibility();
  setNeedsDisplay();
}

void PageControl::setCurrentPage(long page) {
  // Setting the page from code sends no event; only taps in endTrackingWithTouch do.
  current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool value) {
  hidesForSinglePage_ = value;
  updateVisibility();
}

void PageControl::updateVisibility() {
  // Acts only while the flag is on: 0 or 1 pages hide the control, and 2 or more show it.
  if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::setPageIndicatorTintColor(graphics::Color color) {
  dotColor_ = color;
  setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(graphics::Color color) {
  currentDotColor_ = color;
  setNeedsDisplay();
}

graphics::Size PageControl::sizeForNumberOfPages(long pageCount) const {
  if (pageCount <= 0) return {0, 37};
  // The width is the dots plus the gaps between them: 3 pages give 3×7 + 2×9 = 39 points. The
  // height is always 37.
  return {pageCount * kDot + (pageCount - 1) * kSpacing, 37};
}

graphics::Size PageControl::sizeThatFits(const graphics::Size&) const { return sizeForNumberOfPages(pages_); }

void PageControl::drawRect(const graphics::Rect&, graphics::Context& context) {
  if (pages_ <= 0) return;
  graphics::Rect b = bounds();
  double width = sizeForNumberOfPages(pages_).width;
  // The row is centred both ways, and each dot starts 16 points (dot plus spacing) after the one
  // before it.
  double x = b.origin.x + (b.size.width - width) / 2;
  double y = b.origin.y + (b.size.height - kDot) / 2;
  for (long i = 0; i < pages_; ++i) {
    context.setFillColor(i == current_ ? currentDotColor_ : dotColor_);
    context.fillEllipse({{x + i * (kDot + kSpacing), y}, {kDot, kDot}});
  }
}

void PageControl::endTrackingWithTouch(const Touch* touch, const Event* event) {
  Control::endTrackingWithTouch(touch, event);
  // No step is taken for a missing touch, for zero pages, or for a lift outside the bounds.
  if (!touch || pages_ <= 0) return;
  graphics::Point p = touch->locationInView(this);
  if (!graphics::contains(bounds(), p)) return;
  // A tap left of the midline steps back; anything else steps forward. The clamp keeps the page at
  // the first or last one, and no event is sent when the page does not change, such as a left tap
  // on page 0.
  long next = p.x < graphics::midX(bounds()) ? current_ - 1 : current_ + 1;
  next = std::clamp(next, 0L, pages_ - 1);
  if (next == current_) return;
  setCurrentPage(next);
  sendActionsForControlEvents(kControlEventValueChanged);
}

}  // namespace platform::ui
