/*
 * Keeps the two bars in step with a ScrollView. show picks the axes whose content, with its
 * insets, exceeds the bounds and has place size and position each bar; fade animates visible bars
 * out and removes them afterwards; hide removes them at once. A shared counter bumped by all three
 * lets a finished fade tell whether anything happened since it began. Bars are made on first use
 * and kept after removal for reuse.
 */
#include "platform/ui/content_views/scroll_indicators.h"

#include <algorithm>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// Dark enough to read on white content, light enough not to hide it.
constexpr g::Color kIndicatorColor{0, 0, 0, 0.35};

std::shared_ptr<View> makeBar() {
  auto bar = View::create<View>();
  bar->setUserInteractionEnabled(false);
  bar->setBackgroundColor(kIndicatorColor);
  bar->setOpaque(false);
  bar->layer()->setCornerRadius(ScrollIndicators::kThickness / 2);
  // Above the content even where a table raises its section bands later in
  // the same pass.
  bar->layer()->setZPosition(1000);
  return bar;
}

// Length and position along a track of `track` points for content of
// `extent` seen through `visible` points at `offset` within `range`.
struct Span {
  double start;
  double length;
};
Span spanOnTrack(double track, double visible, double extent, double offset, ScrollRange range) {
  // Length is the visible share of the track: 400 of 2000 points on a 500-point track gives 100.
  // Zero extent fills the track.
  double length = extent > 0 ? track * std::min(1.0, visible / extent) : track;
  // Pulled past an edge, the bar shrinks by the overshoot, as a phone's does.
  const double over = offset < range.minimum ? range.minimum - offset
                      : offset > range.maximum ? offset - range.maximum
                                               : 0.0;
  // Overshoot shortens the bar point for point, down to kMinimumLength. The track then caps it,
  // and a negative track gives 0.
  length = std::max(ScrollIndicators::kMinimumLength, length - over);
  length = std::min(length, std::max(0.0, track));
  const double span = range.maximum - range.minimum;
  // Clamped, so a bar pulled past an edge stays at that end; a zero span puts it at the start.
  const double progress = span > 0 ? std::clamp((offset - range.minimum) / span, 0.0, 1.0) : 0.0;
  // The 100-point bar halfway along the 500-point track starts at 200.
  return {(track - length) * progress, length};
}

}  // namespace

void ScrollIndicators::show(ScrollView& scrollView) {
  // Any fade already running will see a different count and keep the bars.
  ++*changes_;
  const g::Rect b = scrollView.bounds();
  const g::EdgeInsets inset = scrollView.contentInset();
  const bool wantsVertical = scrollView.showsVerticalScrollIndicator() &&
                             scrollView.contentSize().height + inset.top + inset.bottom > b.size.height;
  const bool wantsHorizontal = scrollView.showsHorizontalScrollIndicator() &&
                               scrollView.contentSize().width + inset.left + inset.right > b.size.width;
  const bool both = wantsVertical && wantsHorizontal;
  place(scrollView, vertical_, true, wantsVertical, both);
  place(scrollView, horizontal_, false, wantsHorizontal, both);
}

void ScrollIndicators::place(ScrollView& scrollView, std::shared_ptr<View>& bar, bool vertical, bool wanted,
                             bool both) {
  if (!wanted) {
    remove(bar);
    return;
  }
  if (!bar) bar = makeBar();
  // Cancels a running fade so the bar shows at full alpha at once.
  bar->layer()->removeAllAnimations();
  View::performWithoutAnimation([&] {
    bar->setAlpha(1);
    const g::Rect b = scrollView.bounds();
    const g::EdgeInsets insets = scrollView.scrollIndicatorInsets();
    const g::EdgeInsets content = scrollView.contentInset();
    // The other bar's corner is left free when both show.
    const double corner = both ? kThickness + kEdgeGap : 0.0;
    if (vertical) {
      const double track = b.size.height - insets.top - insets.bottom - 2 * kEdgeGap - corner;
      // The bounds' origin is the content offset. The whole bounds length counts as visible even
      // though insets, gaps and the corner shorten the track.
      const Span s = spanOnTrack(track, b.size.height, scrollView.contentSize().height + content.top + content.bottom,
                                 b.origin.y, scrollView.verticalRange());
      bar->setFrame({{b.origin.x + b.size.width - insets.right - kEdgeGap - kThickness,
                      b.origin.y + insets.top + kEdgeGap + s.start},
                     {kThickness, s.length}});
    } else {
      const double track = b.size.width - insets.left - insets.right - 2 * kEdgeGap - corner;
      const Span s = spanOnTrack(track, b.size.width, scrollView.contentSize().width + content.left + content.right,
                                 b.origin.x, scrollView.horizontalRange());
      bar->setFrame({{b.origin.x + insets.left + kEdgeGap + s.start,
                      b.origin.y + b.size.height - insets.bottom - kEdgeGap - kThickness},
                     {s.length, kThickness}});
    }
  });
  // Added only when needed, since fade and hide take it out of the tree.
  if (bar->superview().get() != &scrollView) scrollView.addSubview(bar);
  // Rows and other content added since must not cover it.
  scrollView.bringSubviewToFront(bar.get());
}

void ScrollIndicators::fade(ScrollView&) {
  // This fade's number: its completion removes the bar only if the count is unchanged. The weak
  // handles let the completion do nothing once the counter or the bar is gone.
  const unsigned change = ++*changes_;
  std::weak_ptr<unsigned> changes = changes_;
  for (auto* slot : {&vertical_, &horizontal_}) {
    auto bar = *slot;
    // Bars never made or already removed are skipped.
    if (!bar || !bar->superview()) continue;
    std::weak_ptr<View> weakBar = bar;
    View::animate(kFadeDuration, kFadeDelay, kAnimationOptionNone, [&] { bar->setAlpha(0); },
                  [changes, weakBar, change](bool) {
                    auto count = changes.lock();
                    auto faded = weakBar.lock();
                    if (!count || !faded || *count != change) return;
                    faded->removeFromSuperview();
                  });
  }
}

void ScrollIndicators::hide() {
  ++*changes_;
  remove(vertical_);
  remove(horizontal_);
}

void ScrollIndicators::remove(std::shared_ptr<View>& bar) {
  if (!bar) return;
  bar->layer()->removeAllAnimations();
  bar->removeFromSuperview();
}

}  // namespace platform::ui
