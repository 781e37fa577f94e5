#pragma once

// DZScaleUnitsView: the scale bar's legend: "0" and the distance at each
// segment boundary, centred over it, then the unit. Main thread only.

#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/views/view.h"

namespace courier::map {

class DZScaleUnitsView : public platform::ui::View {
 public:
  void initWithFrame(const platform::graphics::Rect& frame) override;
  void drawRect(const platform::graphics::Rect& rect, platform::graphics::Context& context) override;

  void setSegmentNumber(long long number);
  long long segmentNumber() const { return segmentNumber_; }
  void setSegmentLengthInPixels(double length);
  double segmentLengthInPixels() const { return segmentLengthInPixels_; }
  void setUseLightText(bool light);
  bool useLightText() const { return useLightText_; }
  void setBaseLegendString(std::string text) { baseLegendString_ = std::move(text); }
  const std::string& baseLegendString() const { return baseLegendString_; }
  void setUnitsString(std::string text) { unitsString_ = std::move(text); }
  const std::string& unitsString() const { return unitsString_; }
  const std::vector<std::string>& strings() const { return strings_; }
  // Redraw requests so far (tests of redraw-only-on-change).
  int redrawRequests() const { return redrawRequests_; }

  // "%f" of `value` cut to its meaningful prefix: 2.5, 15, 1.2 for 1.205.
  static std::string getFormattedString(double value);

 private:
  void calculateLegend();
  void requestRedraw();

  std::vector<std::string> strings_;
  platform::graphics::Color lightColor_ = platform::graphics::kWhiteColor;
  platform::graphics::Color normalColor_ = platform::graphics::kDarkGrayColor;
  platform::graphics::Color strokeColor_ = platform::graphics::kBlackColor;
  double fontSize_ = 10;
  bool withUnits_ = true;
  bool useLightText_ = false;
  std::string baseLegendString_ = "0.0";
  std::string unitsString_ = "米";
  double segmentLengthInPixels_ = 0;
  long long segmentNumber_ = 0;
  int redrawRequests_ = 0;
};

}  // namespace courier::map
