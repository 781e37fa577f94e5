/*
 * Tests of the geometry helpers: rect union and intersection across a table of cases, insetting,
 * rounding and containment, and 2D affine and 3D transforms, including how they compose, invert
 * and convert from one kind to the other.
 */
#include "platform/graphics/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace platform::graphics {
namespace {

// Each row is checked with union in both argument orders, since union must not depend on order.
struct RectCase {
  const char* name;
  Rect a;
  Rect b;
  Rect unionExpected;
  Rect intersectionExpected;
  bool intersectsExpected;
};

TEST(GeometryTest, UnionAndIntersectionTable) {
  const RectCase cases[] = {
      {"overlapping", makeRect(0, 0, 10, 10), makeRect(5, 5, 10, 10), makeRect(0, 0, 15, 15),
       makeRect(5, 5, 5, 5), true},
      {"disjoint", makeRect(0, 0, 10, 10), makeRect(20, 0, 5, 5), makeRect(0, 0, 25, 10),
       nullRect(), false},
      {"touching edges", makeRect(0, 0, 10, 10), makeRect(10, 0, 10, 10), makeRect(0, 0, 20, 10),
       makeRect(10, 0, 0, 10), false},
      {"nested", makeRect(0, 0, 100, 100), makeRect(10, 20, 5, 5), makeRect(0, 0, 100, 100),
       makeRect(10, 20, 5, 5), true},
      {"negative size is standardised", makeRect(10, 10, -10, -10), makeRect(5, 5, 10, 10),
       makeRect(0, 0, 15, 15), makeRect(5, 5, 5, 5), true},
      {"null absorbs nothing", nullRect(), makeRect(1, 2, 3, 4), makeRect(1, 2, 3, 4), nullRect(),
       false},
  };
  // In the touching-edges row the intersection is a zero-width rect at x = 10 rather than the null
  // rect, yet intersects still reports false.
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(nearlyEqual(unionRect(c.a, c.b), c.unionExpected));
    EXPECT_TRUE(nearlyEqual(unionRect(c.b, c.a), c.unionExpected));
    EXPECT_TRUE(nearlyEqual(intersection(c.a, c.b), c.intersectionExpected));
    EXPECT_EQ(intersects(c.a, c.b), c.intersectsExpected);
  }
}

TEST(GeometryTest, ZeroRectStillWidensAUnion) {
  // A zero rect at the origin is a real rect (unlike the null rect).
  EXPECT_EQ(unionRect(kRectZero, makeRect(5, 5, 10, 10)), makeRect(0, 0, 15, 15));
}

TEST(GeometryTest, InsetIntegralAndContainment) {
  // The inset applies on both sides: width 10 - 2 x 2 = 6, height 10 - 2 x 3 = 4; insetting 6 per
  // side leaves width -2, hence the null rect.
  EXPECT_EQ(inset(makeRect(0, 0, 10, 10), 2, 3), makeRect(2, 3, 6, 4));
  EXPECT_EQ(inset(makeRect(0, 0, 10, 10), -5, -5), makeRect(-5, -5, 20, 20));
  EXPECT_TRUE(isNull(inset(makeRect(0, 0, 10, 10), 6, 0)));
  // Insets are top, left, bottom, right: x = 2, y = 1, width 100 - 2 - 4 = 94, height 50 - 1 - 3 =
  // 46.
  EXPECT_EQ(inset(makeRect(0, 0, 100, 50), makeEdgeInsets(1, 2, 3, 4)), makeRect(2, 1, 94, 46));
  // The origin is floored and the far edge rounded up: x 0.5..10.7 becomes 0..11, y 1.2..5.1
  // becomes 1..6.
  EXPECT_EQ(integral(makeRect(0.5, 1.2, 10.2, 3.9)), makeRect(0, 1, 11, 5));
  EXPECT_EQ(integral(makeRect(-0.5, -0.5, 1, 1)), makeRect(-1, -1, 2, 2));
  EXPECT_EQ(offset(makeRect(1, 2, 3, 4), 10, -2), makeRect(11, 0, 3, 4));

  const Rect r = makeRect(10, 20, 30, 40);
  EXPECT_EQ(minX(r), 10);
  EXPECT_EQ(midX(r), 25);
  EXPECT_EQ(maxY(r), 60);
  EXPECT_TRUE(contains(r, makePoint(10, 20)));
  EXPECT_FALSE(contains(r, makePoint(40, 20)));  // max edge is outside
  EXPECT_TRUE(contains(r, makeRect(10, 20, 30, 40)));
  EXPECT_FALSE(contains(nullRect(), makePoint(0, 0)));
  EXPECT_TRUE(contains(infiniteRect(), makePoint(1e300, -1e300)));
  EXPECT_TRUE(isInfinite(unionRect(infiniteRect(), r)));
  EXPECT_EQ(intersection(infiniteRect(), r), r);
}

TEST(GeometryTest, AffineTransformsComposeAndInvert) {
  const AffineTransform t =
      rotate(scale(translate(kAffineIdentity, 10, 20), 2, 3), std::numbers::pi / 2);
  // Operations prepend: the point is rotated, then scaled, then translated.
  const Point p = apply(t, makePoint(1, 0));
  EXPECT_NEAR(p.x, 10, 1e-9);
  EXPECT_NEAR(p.y, 23, 1e-9);

  const AffineTransform inverse = invert(t);
  const Point back = apply(inverse, p);
  EXPECT_NEAR(back.x, 1, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
  EXPECT_TRUE(nearlyEqual(concat(t, inverse), kAffineIdentity));

  const AffineTransform singular = makeScale(0, 1);
  EXPECT_FALSE(isInvertible(singular));
  // A singular transform has no inverse, and invert returns it unchanged.
  EXPECT_EQ(invert(singular), singular);

  // A rotated rect gives its bounding box: the 10 x 20 rect turned a quarter turn spans x -20..0
  // and y 0..10.
  EXPECT_TRUE(nearlyEqual(apply(makeRotation(std::numbers::pi / 2), makeRect(0, 0, 10, 20)),
                          makeRect(-20, 0, 20, 10)));
  const Size s = apply(makeTranslation(5, 5), makeSize(3, 4));
  // Sizes are vectors, so a translation leaves them as they are.
  EXPECT_EQ(s, makeSize(3, 4));
}

TEST(GeometryTest, Transform3DInPlaneFormsMatchAffine) {
  const double angle = 0.7;
  // A rotation about the z axis stays in the plane and so matches the 2D rotation by the same
  // angle.
  const Transform3D rz = makeRotation3D(angle, 0, 0, 1);
  EXPECT_TRUE(isAffine(rz));
  EXPECT_TRUE(nearlyEqual(affineTransform(rz), makeRotation(angle)));

  const Transform3D combined =
      scale(translate(kTransform3DIdentity, 5, 6, 0), 2, 2, 1);
  EXPECT_TRUE(isAffine(combined));
  EXPECT_TRUE(nearlyEqual(affineTransform(combined), scale(translate(kAffineIdentity, 5, 6), 2, 2)));
  EXPECT_TRUE(nearlyEqual(makeTransform3D(makeTranslation(3, 4)), makeTranslation3D(3, 4, 0)));

  EXPECT_TRUE(nearlyEqual(concat(combined, invert(combined)), kTransform3DIdentity));
  // A rotation about the x axis tilts the plane out of itself, so no affine transform can express
  // it.
  EXPECT_FALSE(isAffine(makeRotation3D(0.5, 1, 0, 0)));
  EXPECT_TRUE(isIdentity(makeRotation3D(1.0, 0, 0, 0)));  // no axis, no rotation
}

}  // namespace
}  // namespace platform::graphics
