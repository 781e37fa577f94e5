// The satellite style's legend: light text inside a hard dark outline.

#include <gtest/gtest.h>

#include "map/controls/dz_scale_units_view.h"
#include "map/controls/dz_scale_view.h"
#include "platform/graphics/context.h"
#include "platform/ui/views/application.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

// Opaque pixels of the legend drawn at scale 2 that are light (the text) and
// dark (its outline).
struct Ink {
  int light = 0;
  int dark = 0;
};

Ink legendInk(bool satellite) {
  auto scale = DZScaleView::create();
  scale->setUseRegularStyle(!satellite);
  scale->setDistanceInMeters(1);  // "0", "50", "100", "150" and "米"
  const auto& units = *scale->unitsView();
  const g::Size size = units.bounds().size;
  g::Context context(size, 2.0);
  scale->unitsView()->drawRect(units.bounds(), context);
  const g::Image image = context.makeImage();
  Ink ink;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const g::Color c = image.pixelColor(x, y);
      if (c.alpha < 0.95) continue;
      if (c.red > 0.9 && c.green > 0.9 && c.blue > 0.9) ++ink.light;
      if (c.red < 0.1 && c.green < 0.1 && c.blue < 0.1) ++ink.dark;
    }
  }
  return ink;
}

TEST(ScaleLegendTest, SatelliteStyleOutlinesTheLightTextWithAStroke) {
  platform::ui::Application::sharedApplication().resetForTesting();
  const Ink satellite = legendInk(true);
  EXPECT_GT(satellite.light, 100);
  // A stroke of 10 % of the point size (2 pixels here, half of it outside
  // the glyphs) rings the text in solid black; a blurred shadow leaves only a
  // faint halo without one solid pixel.
  EXPECT_GT(satellite.dark, satellite.light / 8);
  const Ink regular = legendInk(false);
  EXPECT_EQ(regular.light, 0);
  EXPECT_EQ(regular.dark, 0);  // dark grey text, no outline
  platform::ui::Application::sharedApplication().resetForTesting();
}

}  // namespace
}  // namespace courier::map
