/*
 * Checks Path's point containment under both fill rules, bounding boxes of built shapes, arc sweep
 * direction in y-down screen space, and that transforms apply while non-finite points or null
 * rects add nothing.
 */
#include "platform/graphics/path.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace platform::graphics {
namespace {

// Both squares wind the same way, so (50, 50) lies inside two of them: winding 2 counts as filled,
// while the even-odd parity of 2 leaves it out.
TEST(PathTest, WindingRulesDifferForNestedSubpaths) {
  Path p;
  p.addRect(makeRect(0, 0, 100, 100));
  p.addRect(makeRect(25, 25, 50, 50));  // same direction: non-zero fills the hole
  EXPECT_TRUE(p.contains(makePoint(50, 50), FillRule::NonZero));
  EXPECT_FALSE(p.contains(makePoint(50, 50), FillRule::EvenOdd));
  EXPECT_TRUE(p.contains(makePoint(10, 10), FillRule::EvenOdd));
  EXPECT_FALSE(p.contains(makePoint(150, 10)));
}

TEST(PathTest, BoundingBoxesOfShapes) {
  EXPECT_TRUE(isNull(Path().boundingBox()));
  EXPECT_TRUE(nearlyEqual(Path::ellipse(makeRect(10, 20, 40, 30)).boundingBox(),
                          makeRect(10, 20, 40, 30), 1e-6));
  EXPECT_TRUE(nearlyEqual(Path::roundedRect(makeRect(0, 0, 50, 20), 100).boundingBox(),
                          makeRect(0, 0, 50, 20), 1e-6));
  Path line;
  line.moveTo(makePoint(1, 1));
  line.addLineTo(makePoint(1, 9));
  // A vertical segment still gives a box: width 0, height 9 - 1 = 8.
  EXPECT_TRUE(nearlyEqual(line.boundingBox(), makeRect(1, 1, 0, 8)));
}

TEST(PathTest, ArcDirectionFollowsScreen) {
  // Clockwise on screen from 12 o'clock to 3 o'clock is a quarter turn
  // through the upper-right quadrant.
  Path wedge;
  const Point c = makePoint(50, 50);
  wedge.moveTo(c);
  // With y pointing down, -pi/2 is straight up and 0 is to the right.
  wedge.addArc(c, 40, -std::numbers::pi / 2, 0, true);
  wedge.close();
  EXPECT_TRUE(wedge.contains(makePoint(70, 30)));
  EXPECT_FALSE(wedge.contains(makePoint(30, 30)));
  // Closing brings the current point back to the centre at x 50, not the arc's end at x 90.
  EXPECT_NEAR(wedge.currentPoint().x, 50, 1e-9);

  Path other;
  other.moveTo(c);
  // Counter-clockwise over the same angles sweeps the other three quarters, which include (30,
  // 30).
  other.addArc(c, 40, -std::numbers::pi / 2, 0, false);  // the long way round
  other.close();
  EXPECT_FALSE(other.contains(makePoint(70, 30)));
  EXPECT_TRUE(other.contains(makePoint(30, 30)));
}

TEST(PathTest, TransformedAndInvalidInput) {
  // Shifted 100 to the right, the square spans x 100 to 110.
  const Path moved = Path::rect(makeRect(0, 0, 10, 10)).transformed(makeTranslation(100, 0));
  EXPECT_TRUE(moved.contains(makePoint(105, 5)));
  Path p;
  p.addLineTo(makePoint(std::numeric_limits<double>::quiet_NaN(), 0));
  p.addRect(nullRect());
  // Neither the NaN point nor the null rect leaves any segment.
  EXPECT_TRUE(p.isEmpty());
}

}  // namespace
}  // namespace platform::graphics
