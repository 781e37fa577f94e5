#pragma once

// DZScaleView: the map's scale bar: up to three alternately coloured segments
// of a round length (5, 10 or 25 times a power of ten metres), each at least
// 40 points, with a legend (DZScaleUnitsView) of the distances at the segment
// boundaries and the unit "米" or "千米". The map feeds it its scale as
// view points per metre (setDistanceInMeters, despite the name). A scale
// that is zero, negative or not finite shows no segments. Screen readers
// read it as "比例尺" and the distance its legend ends with. Main thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/views/view.h"

namespace courier::map {

class DZScaleUnitsView;

class DZScaleView : public platform::ui::View {
 public:
  static std::shared_ptr<DZScaleView> create();
  void initWithFrame(const platform::graphics::Rect& frame) override;

  double distanceInMeters() const { return distanceInMeters_; }
  void setDistanceInMeters(double pointsPerMeter);
  bool useRegularStyle() const { return useRegularStyle_; }
  void setUseRegularStyle(bool regular);
  // Places the top-left corner at `origin`.
  void updateOrigin(platform::graphics::Point origin);

  int segmentNumber() const { return segmentNumber_; }
  double resultSegmentLength() const { return resultSegmentLength_; }
  double resultSegmentLengthInMeters() const { return resultSegmentLengthInMeters_; }
  const std::shared_ptr<platform::ui::View>& outlineView() const { return outlineView_; }
  const std::shared_ptr<DZScaleUnitsView>& unitsView() const { return unitsView_; }
  const std::vector<std::shared_ptr<platform::ui::View>>& segmentViews() const { return segments_; }

 private:
  void calculateSegmentLength();
  void calculateSegmentsCount();
  void updateOutlineView();
  void updateUnitsView();
  void updateDisplayStyle();

  platform::graphics::Color lightSegmentColorRegular_ = platform::graphics::kWhiteColor;
  platform::graphics::Color darkSegmentColorRegular_ = platform::graphics::kBlackColor;
  platform::graphics::Color borderColorRegular_ = platform::graphics::whiteColor(2.0 / 3);
  platform::graphics::Color lightSegmentColorSatellite_ = platform::graphics::kWhiteColor;
  platform::graphics::Color darkSegmentColorSatellite_ = platform::graphics::whiteColor(2.0 / 3);
  platform::graphics::Color borderColorSatellite_ = platform::graphics::kBlackColor;
  std::string metersAbbreviation_ = "米";
  std::string kilometersAbbreviation_ = "千米";
  std::string accessibilityName_ = "比例尺";
  std::array<double, 3> magicNumbers_{5, 10, 25};
  int segmentNumber_ = 0;
  double resultSegmentLength_ = 0;
  double resultSegmentLengthInMeters_ = 0;
  std::shared_ptr<platform::ui::View> outlineView_;
  std::shared_ptr<DZScaleUnitsView> unitsView_;
  std::vector<std::shared_ptr<platform::ui::View>> segments_;
  bool useRegularStyle_ = false;
  double distanceInMeters_ = 0;
};

}  // namespace courier::map
