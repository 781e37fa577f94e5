/*
 * Tests the shared projection and the map geometry helpers. Coordinates map into a square of 2^28
 * map points with y growing southward, and latitude is clamped at the Mercator limit. The tests
 * cover round trips, folding of out-of-range and non-finite input, metres per map point, spherical
 * trapezium areas, region and rect conversion, rect algebra, and boxed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "map/core/dz_geometry.h"
#include "map/core/dz_geometry_values.h"
#include "map/core/dz_projection.h"

namespace courier::map {
namespace {

const DZProjection& projection() { return DZProjection::projection(); }
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The world is 2^28 = 268435456 map points wide, so (0,0) lands at the middle, 2^27. Longitude
// -180 maps to x 0 and 180 to 2^28, and the poles clamp to y 0 and 2^28.
TEST(DZProjection, CoordinateToMapPointAtFixedPlaces) {
  struct Case {
    const char* name;
    LocationCoordinate2D coordinate;
    DZMapPoint expected;
  } cases[] = {
      {"origin", {0, 0}, {134217728, 134217728}},
      {"west edge", {0, -180}, {0, 134217728}},
      {"east edge", {0, 180}, {268435456, 134217728}},
      {"north pole clamps", {90, 0}, {134217728, 0}},
      {"south pole clamps", {-90, 0}, {134217728, 268435456}},
  };
  for (const auto& c : cases) {
    const DZMapPoint p = projection().coordinateToMapPoint(c.coordinate);
    EXPECT_NEAR(p.x, c.expected.x, 1e-6) << c.name;
    EXPECT_NEAR(p.y, c.expected.y, 1e-6) << c.name;
  }
}

TEST(DZProjection, MapPointToCoordinateClampsToTheWorldEdge) {
  // A point west of and below the world clamps to its edges: a longitude close to, but not
  // exactly, -180, and the southern latitude limit; map point (0,0) gives the matching northern
  // limit.
  const LocationCoordinate2D c = projection().mapPointToCoordinate({-5, 3e8});
  EXPECT_DOUBLE_EQ(c.longitude, -179.99999692067183);
  EXPECT_DOUBLE_EQ(c.latitude, -85.05112851416301);
  EXPECT_DOUBLE_EQ(projection().mapPointToCoordinate({0, 0}).latitude, 85.05112851416301);
}

TEST(DZProjection, RoundTripsOverPlaces) {
  struct Case {
    const char* name;
    LocationCoordinate2D coordinate;
  } cases[] = {
      {"equator", {0, 0}},         {"near north limit", {85.05, 10}}, {"near south limit", {-85.05, -10}},
      {"date line west", {10, -179.9999}}, {"date line east", {-10, 179.9999}}, {"Beijing", {39.91148, 116.40588}},
      {"Sydney", {-33.8688, 151.2093}},
  };
  for (const auto& c : cases) {
    // Round trips hold to 1e-7 degrees, including near the latitude limits and the date line.
    const LocationCoordinate2D back = DZMapPointToCoordinate(DZCoordinateToMapPoint(c.coordinate));
    EXPECT_NEAR(back.latitude, c.coordinate.latitude, 1e-7) << c.name;
    EXPECT_NEAR(back.longitude, c.coordinate.longitude, 1e-7) << c.name;
  }
  // Beijing at several zooms: one map point is 2^(20-z) screen-independent units,
  // so a round trip from a tile-pixel position holds at every zoom.
  for (int zoom : {1, 10, 15, 20}) {
    const double pointsPerPixel = std::ldexp(1.0, 20 - zoom);
    const DZMapPoint p = DZCoordinateToMapPoint({39.91148, 116.40588});
    // Snaps to a multiple of 2^(20-zoom) map points, for example 2^19 = 524288 at zoom 1, and the
    // snapped point must survive the round trip within 1e-4.
    const DZMapPoint snapped{std::floor(p.x / pointsPerPixel) * pointsPerPixel,
                             std::floor(p.y / pointsPerPixel) * pointsPerPixel};
    const DZMapPoint again = DZCoordinateToMapPoint(DZMapPointToCoordinate(snapped));
    EXPECT_NEAR(again.x, snapped.x, 1e-4) << zoom;
    EXPECT_NEAR(again.y, snapped.y, 1e-4) << zoom;
  }
}

TEST(DZProjection, NormalizeCoordinate) {
  struct Case {
    const char* name;
    LocationCoordinate2D in;
    LocationCoordinate2D out;
  } cases[] = {
      {"longitude 190", {0, 190}, {0, -170}},
      {"longitude -540", {0, -540}, {0, -180}},
      {"longitude 540 stops at 180", {0, 540}, {0, 180}},
      {"latitude 95 shifts", {95, 0}, {-85, 0}},
      {"latitude 100 shifts", {100, 0}, {-80, 0}},
      {"huge longitude", {0, 360.0 * 1e12 + 10}, {0, 10}},
  };
  for (const auto& c : cases) {
    // Longitude folds by 360 steps: 190 gives -170 and -540 gives -180, while 540 gives 180, so
    // both ends occur. Latitude past 90 is shifted by 180: 95 gives -85. The huge longitude is
    // checked only to 1e-3.
    const LocationCoordinate2D n = projection().normalizeCoordinate(c.in);
    EXPECT_NEAR(n.latitude, c.out.latitude, 1e-9) << c.name;
    EXPECT_NEAR(n.longitude, c.out.longitude, 1e-3) << c.name;
  }
}

TEST(DZProjection, NonFiniteInputEndsWithAnInvalidValue) {
  for (LocationCoordinate2D c : {LocationCoordinate2D{kInf, 0}, LocationCoordinate2D{0, -kInf},
                                 LocationCoordinate2D{kNaN, 0}, LocationCoordinate2D{0, kNaN}}) {
    // Infinity or NaN in either field makes the normalized coordinate invalid and sends the map
    // point to the world's far corner. normalizeMapPoint maps a NaN x to the world size and
    // -infinity y to 0.
    EXPECT_FALSE(LocationCoordinate2DIsValid(projection().normalizeCoordinate(c)));
    const DZMapPoint p = projection().coordinateToMapPoint(c);
    EXPECT_EQ(p.x, kDZWorldSize);
    EXPECT_EQ(p.y, kDZWorldSize);
  }
  const DZMapPoint p = projection().normalizeMapPoint({kNaN, -kInf});
  EXPECT_EQ(p.x, kDZWorldSize);
  EXPECT_EQ(p.y, 0);
}

TEST(DZProjection, ScaleAtLatitude) {
  EXPECT_DOUBLE_EQ(projection().metersPerMapPointAtLatitude(0), 0.14929106831550598);
  // Metres per map point fall with the cosine of latitude, so 60° gives half the equator's value;
  // 90.5 and NaN give 0, and the inverse at 90.5 is infinite.
  EXPECT_NEAR(projection().metersPerMapPointAtLatitude(60), 0.14929106831550598 / 2, 1e-12);
  EXPECT_EQ(projection().metersPerMapPointAtLatitude(90.5), 0);
  EXPECT_EQ(projection().metersPerMapPointAtLatitude(kNaN), 0);
  EXPECT_TRUE(std::isinf(projection().mapPointPerMertersAtLatitude(90.5)));
  EXPECT_DOUBLE_EQ(DZMapPointsPerMeterAtLatitude(0), 1 / 0.14929106831550598);
}

TEST(DZProjection, TrapeziumAreaStaysPositive) {
  const double east = projection().areaForSphericalTrapezium({{10, 20}, {0, 10}});
  // The first case expects a 10° share of the sphere band; swapping the longitudes gives the
  // wrapped 350° share, so the area never turns negative.
  EXPECT_NEAR(east, 10.0 / 360 * kDZSphereAreaFactor * std::sin(10 * kDZPi / 180), 1);
  const double westFirst = projection().areaForSphericalTrapezium({{10, 10}, {0, 20}});
  EXPECT_NEAR(westFirst, 350.0 / 360 * kDZSphereAreaFactor * std::sin(10 * kDZPi / 180), 1);
}

TEST(DZGeometry, RegionsAndRects) {
  const DZCoordinateRegion region{{39.9, 116.4}, {0.2, 0.3}};
  const DZMapRect rect = DZMapRectForCoordinateRegion(region);
  const DZCoordinateRegion back = DZCoordinateRegionForMapRect(rect);
  EXPECT_NEAR(back.span.longitudeDelta, 0.3, 1e-9);
  EXPECT_NEAR(back.span.latitudeDelta, 0.2, 1e-9);
  EXPECT_NEAR(back.center.longitude, 116.4, 1e-9);
  // The spans and the centre longitude survive a rect round trip to 1e-9, but the centre latitude
  // only to 1e-3.
  EXPECT_NEAR(back.center.latitude, 39.9, 1e-3);  // Mercator: the rect's middle is not the mean latitude

  // A region centred at 89 with a latitude span of 4 reaches past the pole, and the result is a
  // zero rect.
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapRectForCoordinateRegion({{89, 0}, {4, 1}}), DZMapRectMake(0, 0, 0, 0)));
}

TEST(DZGeometry, UnionAndTests) {
  const DZMapRect nullRect = DZMapRectMake(kInf, kInf, 0, 0);
  const DZMapRect a = DZMapRectMake(10, 20, 30, 40);
  const DZMapRect b = DZMapRectMake(-5, 30, 10, 100);
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapRectUnionWithRect(nullRect, DZMapRectMake(1, 1, 0, 0)), DZMapRectMake(0, 0, 0, 0)));
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapRectUnionWithRect(a, nullRect), a));
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapRectUnionWithRect(nullRect, a), a));
  // a covers x 10 to 40 and y 20 to 60, and b covers x -5 to 5 and y 30 to 130, so their union is
  // (-5, 20, 45, 110). Insetting a by 2 and 3 on each side gives (12, 23, 26, 34).
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapRectUnionWithRect(a, b), DZMapRectMake(-5, 20, 45, 110)));
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapRectInsetBy(a, 2, 3), DZMapRectMake(12, 23, 26, 34)));

  EXPECT_TRUE(DZMapRectContainsMapPoint(a, {10, 20}));
  EXPECT_FALSE(DZMapRectContainsMapPoint(a, {40, 20}));  // half-open
  // a and b share y but not x, so they do not intersect; the next rect spans x -5 to 15 and y 30
  // to 35, overlapping a.
  EXPECT_FALSE(DZMapRectIntersectsMapRect(a, b));
  EXPECT_TRUE(DZMapRectIntersectsMapRect(a, DZMapRectMake(-5, 30, 20, 5)));
  EXPECT_FALSE(DZMapRectIntersectsMapRect(a, DZMapRectMake(40, 20, 5, 5)));  // touching only
  EXPECT_TRUE(DZMapRectContainsRect(DZMapRectWorld, a));
  EXPECT_FALSE(DZMapRectContainsRect(a, b));
  EXPECT_TRUE(DZMapSizeContainsSize({3, 3}, {3, 2}));
  EXPECT_FALSE(DZMapSizeContainsSize({3, 3}, {4, 2}));
}

TEST(DZGeometry, BoxedValuesReadBackBitForBit) {
  const DZMapRect rect = DZMapRectMake(0.1, -2.5e8, std::nextafter(1.0, 2.0), 3e-300);
  // memcmp checks that even extreme doubles come back bit for bit. A boxed size read as a point
  // keeps its fields because both have the same layout, while a point read as a rect comes back as
  // zero.
  const DZMapRect back = DZMapRectValue(valueWithDZMapRect(rect));
  EXPECT_EQ(std::memcmp(&rect, &back, sizeof rect), 0);
  const LocationCoordinate2D c{39.91148, 116.40588};
  EXPECT_EQ(DZCoordinateValue(valueWithDZCoordinate(c)).longitude, 116.40588);
  EXPECT_EQ(DZMapPointValue(valueWithDZMapSize({7, 8})).y, 8);  // same layout, reader decides
  EXPECT_EQ(DZMapRectValue(valueWithDZMapPoint({1, 2})).origin.x, 0);  // wrong size reads as zero
}

}  // namespace
}  // namespace courier::map
