/*
 * Checks the scale bar and the compass. For each points-per-metre value, the scale bar must choose
 * a segment length in points and metres and a segment count from zero to three. It must also fill
 * its legend and unit, size its outline and units views to match, and end quietly on zero,
 * negative, NaN, infinite or tiny input. Style changes and redraw counting are covered, as are the
 * compass's rotation and its degree threshold, its swapping between a custom image and the base
 * layer, and tap delivery, which depends on the delegate's answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map/controls/dz_compass_view.h"
#include "map/controls/dz_scale_units_view.h"
#include "map/controls/dz_scale_view.h"
#include "platform/graphics/context.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

class ControlsTest : public ::testing::Test {
 protected:
  // Shared application state is reset on both sides, so no test sees views or animations left by
  // another.
  void SetUp() override { platform::ui::Application::sharedApplication().resetForTesting(); }
  void TearDown() override { platform::ui::Application::sharedApplication().resetForTesting(); }
  platform::ui::HeadlessDisplay display_{{375, 667}, 2};
};

TEST_F(ControlsTest, ScaleBarPicksLengthsAndUnits) {
  struct Case {
    double pointsPerMeter;
    double segmentPoints;
    double segmentMeters;
    int segments;
    std::vector<std::string> legend;
    std::string unit;
  } cases[] = {
      {8, 40, 5, 3, {"0", "5", "10", "15"}, "米"},
      {1, 50, 50, 3, {"0", "50", "100", "150"}, "米"},
      {0.04, 40, 1000, 3, {"0", "1000", "2000", "3000"}, "米"},
      {0.016, 40, 2500, 3, {"0", "2.5", "5", "7.5"}, "千米"},
      {0.03, 75, 2500, 2, {"0", "2.5", "5"}, "千米"},
      {0.01, 50, 5000, 3, {"0", "5", "10", "15"}, "千米"},
      {100, 500, 5, 0, {"0"}, "米"},
      // No scale to show: no segments, and an end rather than a search.
      {0, 0, 0, 0, {"0"}, "米"},
      {-3, 0, 0, 0, {"0"}, "米"},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, {"0"}, "米"},
      {std::numeric_limits<double>::infinity(), 0, 0, 0, {"0"}, "米"},
      {1e-320, 0, 0, 0, {"0"}, "米"},
  };
  for (const auto& c : cases) {
    auto scale = DZScaleView::create();
    scale->setDistanceInMeters(c.pointsPerMeter);
    EXPECT_NEAR(scale->resultSegmentLength(), c.segmentPoints, 1e-9) << c.pointsPerMeter;
    EXPECT_NEAR(scale->resultSegmentLengthInMeters(), c.segmentMeters, 1e-9) << c.pointsPerMeter;
    EXPECT_EQ(scale->segmentNumber(), c.segments) << c.pointsPerMeter;
    EXPECT_EQ(scale->unitsView()->strings(), c.legend) << c.pointsPerMeter;
    EXPECT_EQ(scale->unitsView()->unitsString(), c.unit) << c.pointsPerMeter;
    EXPECT_NEAR(scale->outlineView()->frame().size.width, c.segmentPoints * c.segments, 1e-9) << c.pointsPerMeter;
    // The units view is 45 points wider than the segments, to leave room for the unit text.
    EXPECT_NEAR(scale->unitsView()->frame().size.width, c.segmentPoints * c.segments + 45, 1e-9) << c.pointsPerMeter;
    // There are three segment views; those past the chosen count are hidden.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scale->segmentViews()[i]->isHidden(), i >= c.segments) << c.pointsPerMeter;
  }
  EXPECT_EQ(DZScaleUnitsView::getFormattedString(2.5), "2.5");
  EXPECT_EQ(DZScaleUnitsView::getFormattedString(15), "15");
  // Values are cut to one decimal, and a trailing ".0" is dropped, as the "15" case shows.
  EXPECT_EQ(DZScaleUnitsView::getFormattedString(1.205), "1.2");
}

TEST_F(ControlsTest, ScaleBarStylesAndRedraws) {
  auto scale = DZScaleView::create();
  EXPECT_TRUE(scale->useRegularStyle());
  EXPECT_FALSE(scale->unitsView()->useLightText());
  EXPECT_EQ(scale->segmentViews()[0]->backgroundColor()->red, 0);  // dark
  scale->setUseRegularStyle(false);
  EXPECT_TRUE(scale->unitsView()->useLightText());
  const int redraws = scale->unitsView()->redrawRequests();
  // Setting the same style or the same segment count again must not request another redraw.
  scale->setUseRegularStyle(false);
  scale->unitsView()->setSegmentNumber(scale->unitsView()->segmentNumber());
  EXPECT_EQ(scale->unitsView()->redrawRequests(), redraws);
  scale->updateOrigin({9, 9});
  EXPECT_EQ(scale->frame().origin.x, 9);
}

class CountingCompassDelegate : public DZCompassViewDelegate {
 public:
  explicit CountingCompassDelegate(bool answers) : answers_(answers) {}
  // Taps reach `didCompassViewTapped` only when this answer is true.
  bool answersDidCompassViewTapped() const override { return answers_; }
  void didCompassViewTapped() override { ++taps; }
  int taps = 0;

 private:
  bool answers_;
};

TEST_F(ControlsTest, CompassTurnsTakesImagesAndReportsTaps) {
  auto compass = DZCompassView::compassViewWithDegree(45);
  EXPECT_EQ(compass->degree(), 45);
  EXPECT_EQ(compass->bounds().size.width, 36);
  const auto transform = compass->rotateLayer()->affineTransform();
  // The rotation angle is read back from the affine transform as atan2(b, a): 45 degrees is π/4.
  EXPECT_NEAR(std::atan2(transform.b, transform.a), M_PI / 4, 1e-9);
  compass->setDegree(45.0000001f, true, 1);  // within 0.000001: nothing
  EXPECT_TRUE(compass->rotateLayer()->animationKeys().empty());
  // Without animation the turn takes effect at once, and the duration is ignored.
  compass->setDegree(90, false, 5);  // not animated: at once, even with a duration
  EXPECT_TRUE(compass->rotateLayer()->animationKeys().empty());
  EXPECT_NEAR(std::atan2(compass->rotateLayer()->affineTransform().b, compass->rotateLayer()->affineTransform().a),
              M_PI / 2, 1e-9);

  compass->setCenter({100, 100});
  g::Context context({50, 50}, 1);
  context.setFillColor(g::makeColor(0, 1, 0));
  context.fillRect({{0, 0}, {50, 50}});
  const g::Image image = context.makeImage();
  compass->setImage(image);
  // A custom image sets the size from the image and removes the base layer, while the centre is
  // kept at (100, 100).
  EXPECT_EQ(compass->bounds().size.width, 50);
  EXPECT_EQ(compass->center().x, 100);
  EXPECT_EQ(compass->baseLayer()->superlayer(), nullptr);
  compass->setImage(image);  // the same image: nothing
  // An empty image restores the 36-point size and puts the base layer back under the rotating
  // layer, keeping the 90-degree heading.
  compass->setImage({});
  EXPECT_EQ(compass->bounds().size.width, 36);
  EXPECT_EQ(compass->baseLayer()->superlayer(), compass->rotateLayer());
  EXPECT_EQ(compass->degree(), 90);

  compass->onCompassTapped();  // no delegate: nothing
  auto silent = std::make_shared<CountingCompassDelegate>(false);
  compass->setDelegate(silent);
  compass->onCompassTapped();
  EXPECT_EQ(silent->taps, 0);
  auto listening = std::make_shared<CountingCompassDelegate>(true);
  compass->setDelegate(listening);
  compass->onCompassTapped();
  EXPECT_EQ(listening->taps, 1);
}

}  // namespace
}  // namespace courier::map
