/*
 * Builds the map's scale bar and rebuilds it on each scale change. setDistanceInMeters stores
 * points per metre and then runs four steps in a fixed order: pick a round segment length, count
 * how many segments fit, resize the outline and segment views, then give the legend view its base
 * number, unit and geometry. The count reads the length, and both update steps read both, so the
 * order must stay. Style changes only recolour the segments, the border and the legend text.
 */
#include "map/controls/dz_scale_view.h"

#include <cmath>
#include <cstdio>

#include "map/controls/dz_scale_units_view.h"

namespace courier::map {

namespace g = platform::graphics;

namespace {
constexpr double kMinimumSegment = 40;   // points
constexpr double kMaximumBar = 150;      // points
constexpr int kMaximumSegments = 3;
constexpr double kKilometreThreshold = 1001;  // metres; 1000 m still shows in metres
}  // namespace

std::shared_ptr<DZScaleView> DZScaleView::create() { return View::create<DZScaleView>({{0, 0}, {190, 18}}); }

void DZScaleView::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  setIsAccessibilityElement(true);
  setAccessibilityLabel(accessibilityName_);
  // The legend is a 12-point strip at the top, and the 6-point outline sits below it at y 12.
  unitsView_ = View::create<DZScaleUnitsView>({{-4, 0}, {195, 12}});
  outlineView_ = View::create({{0, 12}, {190, 6}});
  outlineView_->setAlpha(0.8);
  outlineView_->setClipsToBounds(true);
  outlineView_->layer()->setBorderWidth(1);
  for (int i = 0; i < kMaximumSegments; ++i) {
    auto segment = View::create();
    segments_.push_back(segment);
    outlineView_->addSubview(segment);
  }
  addSubview(unitsView_);
  addSubview(outlineView_);
  setUserInteractionEnabled(false);
  setUseRegularStyle(true);
}

void DZScaleView::setDistanceInMeters(double pointsPerMeter) {
  distanceInMeters_ = pointsPerMeter;
  calculateSegmentLength();
  calculateSegmentsCount();
  updateOutlineView();
  updateUnitsView();
}

void DZScaleView::calculateSegmentLength() {
  const double d = distanceInMeters_;
  // Without a positive, finite scale no length ever reaches 40 points: show
  // nothing rather than search forever.
  if (!(d > 0) || !std::isfinite(d) || !std::isfinite(kMinimumSegment / (d * 5))) {
    resultSegmentLength_ = 0;
    resultSegmentLengthInMeters_ = 0;
    return;
  }
  double len = d * 5;
  if (len < kMinimumSegment) {
    // The search starts at the power of ten the scale already needs. With d = 2, len = 10 and
    // log10(40 / 10) truncates to 0, so n = 0 and the loop tries 10, 20, then 50 points, which is
    // 25 m. With d = 0.001, log10(8000) truncates to 3, so n = 9 and the loop tries 5, 10, 25,
    // then 50 points, which is 50000 m.
    long long n = 3 * static_cast<long long>(std::trunc(std::log10(kMinimumSegment / len)));
    do {
      // n / 3 picks the power of ten and n % 3 picks 5, 10 or 25. Successive n therefore walk 5,
      // 10, 25, 50, 100, 250 and so on, times d.
      len = d * magicNumbers_[static_cast<std::size_t>(n % 3)] * std::pow(10.0, static_cast<double>(n / 3));
      ++n;
    } while (len < kMinimumSegment);
  }
  resultSegmentLength_ = len;
  resultSegmentLengthInMeters_ = len / d;
}

void DZScaleView::calculateSegmentsCount() {
  if (!(resultSegmentLength_ > 0)) {
    segmentNumber_ = 0;
    return;
  }
  // A 50-point segment gives trunc(150 / 50) = 3 segments, and a 60-point segment gives 2. A first
  // length d * 5 above 150 points, with no search needed, gives 0 segments.
  segmentNumber_ = static_cast<int>(std::min<double>(std::trunc(kMaximumBar / resultSegmentLength_), kMaximumSegments));
}

void DZScaleView::updateOutlineView() {
  const double len = resultSegmentLength_;
  g::Rect frame = outlineView_->frame();
  frame.size = {len * segmentNumber_, 6};
  outlineView_->setFrame(frame);
  for (int i = 0; i < kMaximumSegments; ++i) {
    segments_[static_cast<std::size_t>(i)]->setHidden(i >= segmentNumber_);
    segments_[static_cast<std::size_t>(i)]->setFrame({{i * len, 0}, {len, 6}});
  }
}

void DZScaleView::updateUnitsView() {
  const double len = resultSegmentLength_;
  g::Rect frame = unitsView_->frame();
  frame.size.width = len * segmentNumber_ + 45;
  unitsView_->setFrame(frame);
  // 1000 m is still shown in metres. 1500 m becomes a base of 1.5 with the kilometre unit.
  const bool kilometres = resultSegmentLengthInMeters_ > kKilometreThreshold;
  const double base = kilometres ? resultSegmentLengthInMeters_ / 1000 : resultSegmentLengthInMeters_;
  char text[512];
  std::snprintf(text, sizeof text, "%f", base);
  unitsView_->setUnitsString(kilometres ? kilometersAbbreviation_ : metersAbbreviation_);
  unitsView_->setBaseLegendString(text);
  unitsView_->setSegmentNumber(segmentNumber_);
  unitsView_->setSegmentLengthInPixels(len);
  // Screen readers hear the distance the whole bar stands for, as its
  // legend ends.
  const auto& legend = unitsView_->strings();
  setAccessibilityLabel(segmentNumber_ > 0 && !legend.empty()
                            ? accessibilityName_ + " " + legend.back() + unitsView_->unitsString()
                            : accessibilityName_);
}

void DZScaleView::setUseRegularStyle(bool regular) {
  // Repeating the current style does nothing. Because useRegularStyle_ starts false, the call in
  // initWithFrame colours the views once.
  if (regular == useRegularStyle_) return;
  useRegularStyle_ = regular;
  updateDisplayStyle();
}

void DZScaleView::updateDisplayStyle() {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    // Even indices are dark, so segments 0 and 2 are dark and segment 1 is light.
    const bool dark = i % 2 == 0;
    segments_[i]->setBackgroundColor(useRegularStyle_ ? (dark ? darkSegmentColorRegular_ : lightSegmentColorRegular_)
                                                      : (dark ? darkSegmentColorSatellite_ : lightSegmentColorSatellite_));
  }
  outlineView_->layer()->setBorderColor(useRegularStyle_ ? borderColorRegular_ : borderColorSatellite_);
  // Satellite style pairs with light legend text.
  unitsView_->setUseLightText(!useRegularStyle_);
}

void DZScaleView::updateOrigin(g::Point origin) {
  const g::Rect b = bounds();
  // The centre is the origin plus half the bounds, which puts the top-left corner at origin.
  setCenter({origin.x + b.size.width / 2, origin.y + b.size.height / 2});
}

}  // namespace courier::map
