/*
 * Checks the coordinate shift applied to user locations. Inside the region, the result must match
 * a formula built from one table cell's nine coefficients plus two helper terms. Outside the
 * region, coordinates pass through bit for bit. `DZUserLocation::setLocation` stores the shifted
 * fix, copies accuracy, course and speed unchanged, ignores an empty fix once one is held, and
 * leaves the annotation coordinate alone.
 */
#include "map/annotations/dz_user_location.h"

#include <gtest/gtest.h>

#include <cmath>

#include "map/annotations/dz_coordinate_offset.h"
#include "map/annotations/dz_coordinate_offset_data.h"

namespace courier::map {
namespace {

// A coordinate inside the region within the 3-degree cell (a, b), searched
// on the half-degree grid; nullopt when the region has none there.
std::optional<LocationCoordinate2D> insideCell(int a, int b) {
  // Cell (a, b) covers latitudes 3b to 3b+3 and longitudes 71+3a to 74+3a. It is sampled at the 36
  // centres of its half-degree squares; for (0, 1) that means latitudes 3.25–5.75 and longitudes
  // 71.25–73.75.
  for (double lat = b * 3 + 0.25; lat < b * 3 + 3; lat += 0.5) {
    for (double lon = 71 + a * 3 + 0.25; lon < 71 + a * 3 + 3; lon += 0.5) {
      if (DZCoordinateOffsetRegionContains(lat, lon)) return LocationCoordinate2D{lat, lon};
    }
  }
  return std::nullopt;
}

TEST(DZCoordinateOffsetTest, ShiftsInsideTheRegionByTheCellsGiven) {
  // Each case gives a cell's grid indices and its nine coefficients, copied as they appear in the
  // table.
  struct Cell {
    int a, b;
    double c[9];
  } cells[] = {
      {0, 1, {-28.6517379, -1.3875927, 2546.8726724, 11.2644424, 8.9614529, -0.9925447, -34.7951722, 269.6396744, -0.2273342}},
      {0, 2, {-28.3517379, -1.3875927, 2525.5354505, 19.6255973, 8.9143979, -0.6925447, -33.1390899, 238.3347976, -0.3899653}},
      {1, 1, {-28.7350078, -0.8320803, 2549.9902794, 11.2644424, 8.9614529, -0.993416, -34.4951881, 268.1292412, -0.2273342}},
      {5, 5, {-9.6909506, 1.1180895, 946.545002, 46.8964004, 8.5943557, 0.2010789, -15.0985339, -55.0318237, -0.8451975}},
      {10, 10, {20.3601248, 2.0349358, -1910.1915616, 110.0004741, 7.0639795, 1.6593185, 21.6733326, -1040.38056, -1.4008494}},
      {21, 17, {-11.9167442, 5.1679226, 1845.564867, 327.1330048, -2.4385346, 3.8431113, 7.9808577, -605.496111, -1.5323681}},
  };
  int checked = 0;
  for (const Cell& cell : cells) {
    // The table is laid out with 19 entries per value of `a`, so cell (a, b) sits at 19a + b; the
    // comparison is exact.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(detail::kDZCoordinateOffsetCells[19 * cell.a + cell.b][i], cell.c[i]);
    const auto place = insideCell(cell.a, cell.b);
    // Cells with no sampled point in the region only have their table row checked.
    if (!place) continue;
    ++checked;
    const double x = place->longitude, y = place->latitude;
    // Recomputes the shift independently: a scale that grows with latitude, times a linear term in
    // x and y plus the helper term, added to the original value.
    const double lon = (y * cell.c[3] / 1e9 + cell.c[4] / 1e6) *
                           (x * cell.c[0] + y * cell.c[1] + cell.c[2] + DZCoordinateOffsetLongitudeTerm(x)) + x;
    const double lat = (y * cell.c[8] / 1e9 + 9.0539664e-6) *
                           (x * cell.c[5] + y * cell.c[6] + cell.c[7] + DZCoordinateOffsetLatitudeTerm(x, y)) + y;
    const LocationCoordinate2D shifted = DZUserLocation::offsetCoordinate(*place);
    EXPECT_DOUBLE_EQ(shifted.longitude, lon) << cell.a << "," << cell.b;
    EXPECT_DOUBLE_EQ(shifted.latitude, lat) << cell.a << "," << cell.b;
    // Guards against a pass where the shift is zero: the combined move must exceed 1e-4 degrees.
    EXPECT_GT(std::fabs(shifted.latitude - y) + std::fabs(shifted.longitude - x), 1e-4) << "shifted";
  }
  EXPECT_GE(checked, 1);  // most of the cells given lie outside the region
  // Beijing moves by a few hundred metres.
  const LocationCoordinate2D beijing = DZUserLocation::offsetCoordinate({39.9, 116.4});
  // The shift stays under 0.01 degrees in each axis, yet it does change the longitude.
  EXPECT_NEAR(beijing.latitude, 39.9, 0.01);
  EXPECT_NEAR(beijing.longitude, 116.4, 0.01);
  EXPECT_NE(beijing.longitude, 116.4);
}

TEST(DZCoordinateOffsetTest, OutsideTheRegionCoordinatesPassUnchanged) {
  const LocationCoordinate2D outside[] = {{60, 100}, {30, 140}, {-10, 110}, {3.6, 73.2} /* a "0" cell */};
  for (const auto& c : outside) {
    const LocationCoordinate2D same = DZUserLocation::offsetCoordinate(c);
    // Exact equality, not near: outside the region, no arithmetic may touch the values.
    EXPECT_EQ(same.latitude, c.latitude);
    EXPECT_EQ(same.longitude, c.longitude);
  }
  // Latitude 3.2 falls into row 0 (truncation toward zero), whose cell 78 is inside.
  EXPECT_TRUE(DZCoordinateOffsetRegionContains(3.2, 73 + 78 / 2.0 + 0.1));
  // A NaN latitude must be rejected rather than land in some row through a cast.
  EXPECT_FALSE(DZCoordinateOffsetRegionContains(NAN, 100));
}

TEST(DZUserLocationTest, StoresOffsetLocationsAndKeepsTheRest) {
  DZUserLocation user;
  // Clearing before any fix leaves the user location empty.
  user.setLocation(std::nullopt);
  EXPECT_FALSE(user.location());
  platform::device::Location fix;
  fix.coordinate = {39.9, 116.4};
  fix.horizontalAccuracy = 12;
  fix.course = 90;
  fix.speed = 3;
  user.setLocation(fix);
  ASSERT_TRUE(user.location());
  EXPECT_EQ(user.location()->horizontalAccuracy, 12);
  EXPECT_EQ(user.location()->course, 90);
  EXPECT_EQ(user.location()->speed, 3);
  // Only the coordinate is shifted; it must equal what `offsetCoordinate` gives for the raw fix.
  EXPECT_EQ(user.location()->coordinate.longitude, DZUserLocation::offsetCoordinate({39.9, 116.4}).longitude);
  user.setLocation(std::nullopt);
  EXPECT_TRUE(user.location()) << "an empty location keeps the last";
  EXPECT_EQ(user.coordinate().latitude, 0) << "the annotation's coordinate is the map view's to write";
}

}  // namespace
}  // namespace courier::map
