/*
 * Draws a scale legend: a list of labels, "0" followed by each multiple of a base value, each
 * centred on its segment boundary, with an optional units string after the last. The segment
 * setters rebuild the labels through calculateLegend and then request a redraw. drawRect reads
 * only strings_, the segment length and the colour settings.
 */
#include "map/controls/dz_scale_units_view.h"

#include <cstdio>
#include <regex>

#include "platform/graphics/context.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"

namespace courier::map {

namespace g = platform::graphics;

void DZScaleUnitsView::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(g::kClearColor);
  setOpaque(false);
}

std::string DZScaleUnitsView::getFormattedString(double value) {
  char text[512];
  // %f always prints six decimals, so 0.5 becomes "0.500000" before trimming.
  std::snprintf(text, sizeof text, "%f", value);
  // The first alternative keeps digits up to the last nonzero decimal ("1.250000" gives "1.25");
  // otherwise only the integer part stays ("2.000000" gives "2"). A leading minus sign matches
  // neither, so the full text is returned.
  static const std::regex meaningful(R"(^\d+\.0*[1-9]+|^\d+)");
  std::cmatch match;
  if (std::regex_search(text, match, meaningful)) return match.str(0);
  return text;
}

void DZScaleUnitsView::setSegmentNumber(long long number) {
  // An unchanged count is skipped, while setSegmentLengthInPixels always recalculates and redraws.
  if (number == segmentNumber_) return;
  segmentNumber_ = number;
  calculateLegend();
  requestRedraw();
}

void DZScaleUnitsView::setSegmentLengthInPixels(double length) {
  segmentLengthInPixels_ = length;
  calculateLegend();
  requestRedraw();
}

void DZScaleUnitsView::setUseLightText(bool light) {
  if (light == useLightText_) return;
  useLightText_ = light;
  requestRedraw();
}

void DZScaleUnitsView::requestRedraw() {
  // Counts every redraw request, including those that arrive before a draw happens.
  ++redrawRequests_;
  setNeedsDisplay();
}

void DZScaleUnitsView::calculateLegend() {
  // The list is reset each time. A base of "50" with 3 segments gives "0", "50", "100", "150"; an
  // unparsable base reads as 0 through atof.
  strings_.assign(1, "0");
  const double base = std::atof(baseLegendString_.c_str());
  for (long long i = 1; i <= segmentNumber_; ++i) strings_.push_back(getFormattedString(base * static_cast<double>(i)));
}

void DZScaleUnitsView::drawRect(const g::Rect&, g::Context& context) {
  const g::Font font = g::Font::boldSystemFont(fontSize_);
  auto draw = [&](const std::string& text, g::Point at) {
    if (useLightText_) {
      // An outline (stroked and filled, 10 % of the point size) under the light fill.
      g::TextStyle outline;
      outline.font = font;
      outline.color = strokeColor_;
      outline.strokeColor = strokeColor_;
      outline.strokeWidth = -10;
      outline.lineBreakMode = g::LineBreakMode::Clip;
      g::drawText(context, text, g::Rect{at, {0, 0}}, outline);
      g::drawText(context, text, at, font, lightColor_);
    } else {
      g::drawText(context, text, at, font, normalColor_);
    }
  };
  double lastX = 0;
  double lastWidth = 0;
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    const g::Size size = g::measureText(strings_[i], font, {1e6, 1e6}).size;
    // Centres the label on boundary i, then shifts it 4 points right: length 40, i = 2 and a
    // 20-point-wide label give 80 - 10 + 4 = 74.
    const double x = static_cast<double>(i) * segmentLengthInPixels_ - size.width / 2 + 4;
    draw(strings_[i], {x, 0});
    lastX = x;
    lastWidth = size.width;
  }
  // The units are drawn 4 points past the right end of the last label and are skipped if there are
  // no labels.
  if (withUnits_ && !strings_.empty()) draw(unitsString_, {lastX + lastWidth + 4, 0});
}

}  // namespace courier::map
