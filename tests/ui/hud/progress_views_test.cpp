/*
 * Renders the HUD progress views and vector images off screen and checks them by pixel alpha and
 * size rather than by drawing calls. Each radial case gives a progress and the angle up to which
 * the ring must be opaque, and the test samples the ring's midline around the clock. The linear
 * bar is probed along its centre line. The animation test compares model and on-screen values
 * while stepping a transaction clock. The shape tests compare image sizes, sampled pixels and the
 * point strings behind the shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "hud_fixture.h"
#include "platform/graphics/context.h"
#include "platform/ui/layers/transaction.h"
#include "ui/hud/pv_linear_progress_view.h"
#include "ui/hud/pv_radial_progress_view.h"
#include "ui/hud/pv_vector_image.h"

namespace courier::hud {
namespace {

using testing::HudTest;
using ProgressViewTest = HudTest;
namespace g = platform::graphics;
namespace ui = platform::ui;

// Alpha of the pixel under point `p` (points) of an image at scale 2.
double alphaAt(const g::Image& image, g::Point p) {
  // Casting truncates, so a point reads the pixel at or before it; for example (15.3, 33) reads
  // pixel (30, 66). Callers must snapshot at scale 2, which the radial test asserts through the
  // 80-pixel width.
  return image.pixelColor(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)).alpha;
}

// A point in the middle of the 40-point ring at `degrees` clockwise from
// 12 o'clock.
g::Point ringPoint(double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  // With y growing downwards, 0 degrees gives (20, 5) and 90 degrees gives (35, 20), so increasing
  // angles run clockwise along the ring's midline.
  return {20 + 15 * std::sin(a), 20 - 15 * std::cos(a)};
}

struct RadialCase {
  const char* name;
  double progress;
  double filledUpTo;  // degrees clockwise from 12 o'clock
};

// GoogleTest uses this overload for parameter values in failure output, so a failing case is
// reported by its name.
void PrintTo(const RadialCase& c, std::ostream* os) { *os << c.name; }

class RadialProgressTest : public HudTest, public ::testing::WithParamInterface<RadialCase> {};

TEST_P(RadialProgressTest, FillsTheRingClockwiseFromTwelveOClock) {
  const RadialCase& c = GetParam();
  auto view = ui::View::create<PVRadialProgressView>({{0, 0}, {40, 40}});
  view->setProgress(c.progress);
  const g::Image image = display_->snapshotView(view);
  ASSERT_EQ(image.pixelWidth(), 80);
  // Samples fall at 10, 30, …, 350 degrees, each 10 degrees off every case's filledUpTo, so none
  // lands in the 5-degree band around the fill edge that goes unchecked; for "quarter", 10..70
  // must be opaque and 110..350 must show the track.
  for (double degrees = 10; degrees < 360; degrees += 20) {
    const double alpha = alphaAt(image, ringPoint(degrees));
    if (degrees < c.filledUpTo - 5) {
      EXPECT_GT(alpha, 0.9) << degrees << " degrees should be filled";
    } else if (degrees > c.filledUpTo + 5) {
      EXPECT_NEAR(alpha, 0.2, 0.08) << degrees << " degrees should show the faint track";
    }
  }
  EXPECT_LT(alphaAt(image, {20, 20}), 0.01) << "the hole stays clear";
  EXPECT_LT(alphaAt(image, {1, 1}), 0.01) << "outside the ring stays clear";
}

// The generator appends each case's name to the test name, for example .../quarter.
INSTANTIATE_TEST_SUITE_P(Fractions, RadialProgressTest,
                         ::testing::Values(RadialCase{"empty", 0.0, 0}, RadialCase{"quarter", 0.25, 90},
                                           RadialCase{"half", 0.5, 180}, RadialCase{"full", 1.0, 360}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgressViewTest, LinearBarFillsFromTheLeftAndKeepsACircleAtZero) {
  auto view = ui::View::create<PVLinearProgressView>({{0, 0}, {200, 16}});
  // The inner bar spans x 4..196 and y 4..12 (radius 4).
  struct Row {
    double progress;
    double filledTo;
  } rows[] = {{0.0, 12}, {0.5, 100}, {1.0, 196}};
  for (const Row& row : rows) {
    view->setProgress(row.progress);
    const g::Image image = display_->snapshotView(view);
    EXPECT_GT(alphaAt(image, {6, 8}), 0.9) << row.progress << ": the left end is always filled";
    // Probes 3 points either side of the fill end are skipped where they would reach the left
    // probe at 6 or the right end past 194, so for 1.0 only 193 is checked.
    if (row.filledTo - 3 > 6) {
      EXPECT_GT(alphaAt(image, {row.filledTo - 3, 8}), 0.9) << row.progress;
    }
    if (row.filledTo + 3 < 194) {
      EXPECT_LT(alphaAt(image, {row.filledTo + 3, 8}), 0.1) << row.progress;
    }
    // y 1 lies in the margin above the inner bar, so its alpha comes from the frame's stroke at
    // every progress.
    EXPECT_GT(alphaAt(image, {100, 1}), 0.5) << "the frame is stroked";
  }
}

TEST_F(ProgressViewTest, AnimatedProgressRunsFromTheShownValueAndCompletesOnce) {
  auto view = ui::View::create<PVRadialProgressView>({{0, 0}, {40, 40}});
  appRoot_->view()->addSubview(view);
  display_->settle();

  int unanimatedCompletions = 0;
  // Without animation, the completion must have run exactly once, with true, by the time the
  // display settles.
  view->setProgress(0.25, false, [&](bool finished) {
    EXPECT_TRUE(finished);
    ++unanimatedCompletions;
  });
  EXPECT_DOUBLE_EQ(view->progress(), 0.25);
  EXPECT_NEAR(std::get<double>(onScreen(view)->valueForKey("progress")), 0.25, 1e-9)
      << "drawn at once without animation";
  display_->settle();
  EXPECT_EQ(unanimatedCompletions, 1);

  int completions = 0;
  ui::Transaction::begin();
  ui::Transaction::setAnimationDuration(1.0);
  view->setProgress(1.0, true, [&](bool finished) {
    EXPECT_TRUE(finished);
    ++completions;
  });
  ui::Transaction::commit();
  EXPECT_DOUBLE_EQ(view->progress(), 1.0) << "the model value changes at once";
  step(0.5);
  const double shown = std::get<double>(onScreen(view)->valueForKey("progress"));
  // A linear run from 0.25 to 1.0 would show 0.625 at half time; a larger value shows the curve
  // eases out.
  EXPECT_GT(shown, 0.25 + 0.375) << "ease-out runs ahead of linear at half time";
  EXPECT_LT(shown, 1.0);
  EXPECT_EQ(completions, 0);
  // The clock is now at 1.1 seconds, past the 1-second duration, so the completion has fired and
  // the ring point at 300 degrees is opaque.
  step(0.6);
  EXPECT_EQ(completions, 1);
  EXPECT_GT(alphaAt(display_->snapshotView(view), ringPoint(300)), 0.9);
  view->removeFromSuperview();
}

TEST_F(ProgressViewTest, ProgressViewsPreferTheirSizes) {
  EXPECT_EQ(PVRadialProgressView::sizeThatFitsSize({40, 40}, {200, 200}), (g::Size{40, 40}));
  EXPECT_EQ(PVLinearProgressView::sizeThatFitsSize({40, 40}, {200, 200}), (g::Size{200, 16}));
  // Too short for the width: the ratio is kept from the height.
  const g::Size limited = PVLinearProgressView::sizeThatFitsSize({40, 40}, {200, 11});
  EXPECT_DOUBLE_EQ(limited.height, 11);
  EXPECT_DOUBLE_EQ(limited.width, 140);
}

TEST_F(ProgressViewTest, VectorImagesAreSquareAndFilledWhereTheShapeIs) {
  const g::Image check = PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::CheckMark, {30, 40}, g::kWhiteColor);
  EXPECT_EQ(check.size(), (g::Size{40, 40})) << "the larger side wins";
  // Check-mark design points scaled by 40/512: the stroke's corner near
  // (195.6, 453) -> (15.3, 35.4) lies inside; the top-left corner is empty.
  EXPECT_GT(alphaAt(check, {15.3, 33}), 0.9);
  EXPECT_LT(alphaAt(check, {3, 3}), 0.01);

  const g::Image cross = PVVectorImage::vectorImageShapeOfType(PVVectorShapeType::Cross, {37, 37}, g::kWhiteColor);
  EXPECT_GT(alphaAt(cross, {18.5, 18.5}), 0.9) << "the arms meet in the middle";
  EXPECT_LT(alphaAt(cross, {18.5, 3}), 0.01) << "between the upper arms";
  // 18.5 maps to pixel (37, 37), the centre of the 74-pixel image, which must carry the requested
  // colour exactly.
  EXPECT_EQ(cross.pixelColor(37, 37), g::kWhiteColor);

  // A type value cast from 2 gives a transparent image of the requested size, and the point-string
  // lookup returns an empty result.
  const g::Image none = PVVectorImage::vectorImageShapeOfType(static_cast<PVVectorShapeType>(2), {20, 20}, g::kWhiteColor);
  EXPECT_EQ(none.size(), (g::Size{20, 20}));
  EXPECT_LT(alphaAt(none, {10, 10}), 0.01);
  EXPECT_FALSE(PVVectorImage::vectorPointStringForShapeType(static_cast<PVVectorShapeType>(2)));
  EXPECT_EQ(*PVVectorImage::vectorPointStringForShapeType(PVVectorShapeType::Cross), PVVectorImage::xMarkVectorString());
}

}  // namespace
}  // namespace courier::hud
