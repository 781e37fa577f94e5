/*
 * Checks the overlay models and the path renderers that draw them. The model tests cover bounding
 * rects of degenerate and holed shapes, range checks in getCoordinates, rects that follow edits to
 * circles and ground overlays, and how geodesic polylines split into arcs. The renderer tests draw
 * through DZOverlayContainerView::renderOverlay into a small context via drawAt and count pixels,
 * so widths and dash lengths are checked in screen points at several zoom scales.
 */
#include "map/overlays/dz_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "map/overlays/dz_overlay_container_view.h"
#include "map/overlays/dz_overlay_renderer.h"
#include "platform/graphics/context.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

TEST(DZOverlayModelTest, PolylineAndPolygonBounds) {
  const DZMapPoint horizontal[] = {{100, 500}, {300, 500}};
  // A zero height is padded to half the width (200 gives 100) with the origin kept; a zero width
  // is padded the same way (height 400 gives 200). Only a repeated single point stays 0 x 0.
  EXPECT_TRUE(DZMapRectEqualToRect(DZPolyline::polylineWithPoints(horizontal, 2)->boundingMapRect(),
                                   DZMapRectMake(100, 500, 200, 100)));
  const DZMapPoint vertical[] = {{100, 500}, {100, 900}};
  EXPECT_TRUE(DZMapRectEqualToRect(DZPolyline::polylineWithPoints(vertical, 2)->boundingMapRect(),
                                   DZMapRectMake(100, 500, 200, 400)));
  const DZMapPoint same[] = {{7, 7}, {7, 7}};
  EXPECT_TRUE(DZMapRectEqualToRect(DZPolyline::polylineWithPoints(same, 2)->boundingMapRect(), DZMapRectMake(7, 7, 0, 0)));
  // A null point array, or a count of zero, yields no polyline.
  EXPECT_EQ(DZPolyline::polylineWithPoints(nullptr, 3), nullptr);
  EXPECT_EQ(DZPolyline::polylineWithPoints(same, 0), nullptr);

  const DZMapPoint outer[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const DZMapPoint hole[] = {{500, 500}, {600, 500}, {600, 600}};
  auto polygon = DZPolygon::polygonWithPoints(outer, 4, {DZPolygon::polygonWithPoints(hole, 3)});
  // The bounding rect is the outer ring's alone, even though the hole lies outside it.
  EXPECT_TRUE(DZMapRectEqualToRect(polygon->boundingMapRect(), DZMapRectMake(0, 0, 100, 100)));
  // (300, 300) lies in neither ring, only inside the box spanning both (0..600), so intersection
  // is tested against that combined box.
  EXPECT_TRUE(polygon->intersectsMapRect(DZMapRectMake(300, 300, 50, 50))) << "answers for the union";
  EXPECT_FALSE(polygon->intersectsMapRect(DZMapRectMake(700, 700, 50, 50)));
}

TEST(DZOverlayModelTest, GetCoordinatesRangeNeverOverflows) {
  const DZMapPoint points[] = {{1e6, 1e6}, {2e6, 2e6}, {3e6, 3e6}};
  auto line = DZPolyline::polylineWithPoints(points, 3);
  LocationCoordinate2D out[3] = {};
  // Location 1 with length 2 copies points 1 and 2 into out starting at out[0], so out[1] holds
  // the third point, at 3e6.
  line->getCoordinates(out, 1, 2);  // up to the last point
  EXPECT_NEAR(DZCoordinateToMapPoint(out[1]).x, 3e6, 1e-3);
  LocationCoordinate2D untouched[3] = {{1, 1}, {1, 1}, {1, 1}};
  // Each range below either runs past the end or wraps when location + length overflows. Each is
  // refused as a whole, which leaves every latitude at 1.
  line->getCoordinates(untouched, 2, 2);  // one past the end
  line->getCoordinates(untouched, 1, std::numeric_limits<std::size_t>::max());  // location + length wraps
  line->getCoordinates(untouched, std::numeric_limits<std::size_t>::max(), 2);
  for (const auto& c : untouched) EXPECT_EQ(c.latitude, 1);
}

TEST(DZOverlayModelTest, CircleAndGroundOverlayKeepTheirRectsCurrent) {
  auto circle = DZCircle::circleWithCenterCoordinate({39.9, 116.4}, 1000);
  const DZMapRect before = circle->boundingMapRect();
  circle->setRadius(2000);
  // Doubling the radius doubles the rect's width, so the rect is rebuilt on each set.
  EXPECT_NEAR(circle->boundingMapRect().size.width, 2 * before.size.width, 1e-6);
  circle->setCoordinate({31.2, 121.5});
  EXPECT_NEAR(DZMapRectGetMidX(circle->boundingMapRect()), DZCoordinateToMapPoint({31.2, 121.5}).x, 1e-6);
  auto fromRect = DZCircle::circleWithMapRect(DZMapRectMake(2e8, 1e8, 200, 100));
  // For this 200 x 100 rect the radius is 100 map points, converted to metres at the circle's
  // latitude.
  EXPECT_NEAR(fromRect->radius(), 100 * DZMetersPerMapPointAtLatitude(fromRect->coordinate().latitude), 1e-9);

  const std::uint8_t rgba[16 * 8 * 4] = {};
  const g::Image icon = g::Image::fromPixels(16, 8, g::PixelFormat::RGBA8, rgba);
  // Placed at level 15 with a 16 x 8 icon; rebuilding from its bounds gives back level 15.
  auto placed = DZGroundOverlay::groundOverlayWithCoordinate({39.9, 116.4}, 15, icon);
  auto rebuilt = DZGroundOverlay::groundOverlayWithBounds(placed->bounds(), icon);
  EXPECT_NEAR(rebuilt->zoomLevel(), 15, 1e-6);
  // A half width of 10 about centre x 1000 spans x 990 to 1010; the height keeps whatever half
  // height the overlay already had.
  placed->setHalfWidth(10);
  placed->setCenterMapPoint({1000, 2000});
  EXPECT_TRUE(DZMapRectEqualToRect(placed->boundingMapRect(), DZMapRectMake(990, 2000 - placed->halfHeight(), 20,
                                                                             2 * placed->halfHeight())));
  placed->setHalfHeight(5);
  EXPECT_TRUE(DZMapRectEqualToRect(placed->boundingMapRect(), DZMapRectMake(990, 1995, 20, 10)));
}

TEST(DZOverlayModelTest, GeodesicArcs) {
  // Longitudes 0.5 degrees apart: a straight segment of the two points.
  const LocationCoordinate2D close[] = {{40, 100}, {41, 100.5}};
  EXPECT_EQ(DZGeodesicPolyline::polylineWithCoordinates(close, 2)->pointCount(), 2u);
  const LocationCoordinate2D north[] = {{40, 100}, {40, 120}};
  // At twenty degrees of longitude apart, the segment becomes an arc of 101 points.
  auto arc = DZGeodesicPolyline::polylineWithCoordinates(north, 2);
  ASSERT_EQ(arc->pointCount(), 101u);
  // Map y grows southward, so a smaller y at the midpoint (index 50) means the arc bows toward the
  // north pole.
  EXPECT_LT(arc->points()[50].y, DZCoordinateToMapPoint(north[0]).y) << "bows north";
  const LocationCoordinate2D south[] = {{-40, 100}, {-40, 120}};
  EXPECT_GT(DZGeodesicPolyline::polylineWithCoordinates(south, 2)->points()[50].y, DZCoordinateToMapPoint(south[0]).y);
  const LocationCoordinate2D three[] = {{40, 100}, {40, 120}, {40.1, 120.2}};
  // 103 is the arc's 101 points plus the 2 points of the short, straight last segment.
  EXPECT_EQ(DZGeodesicPolyline::polylineWithCoordinates(three, 3)->pointCount(), 103u);
  // Fewer than two coordinates yield no polyline.
  EXPECT_EQ(DZGeodesicPolyline::polylineWithCoordinates(three, 1), nullptr);
  // A span of 200 degrees is folded to 20.
  EXPECT_NEAR(DZGeodesicPolyline::longitudeSpan({0, -100}, {0, 100}), 200 * M_PI / 180, 1e-12);
}

// Draws `renderer` as the canvas does, at `zoomScale` screen points per map
// point, into a 100 x 100-point context at scale 1 whose top left is the map
// point `origin` (the canvas's layer counts map points / 2^20).
g::Context drawAt(DZOverlayDrawable& renderer, DZMapPoint origin, double zoomScale) {
  constexpr double kLayer = kDZMapPointsPerLayerPoint;
  g::Context context(g::Size{100, 100}, 1);
  context.scaleCTM(zoomScale * kLayer, zoomScale * kLayer);
  context.translateCTM(-origin.x / kLayer, -origin.y / kLayer);
  DZOverlayContainerView::renderOverlay(renderer, context, zoomScale);
  return context;
}

// Counts the rows of one column with more than half coverage, which gives a stroke's width in
// pixels at scale 1.
int strokeRows(const g::Context& context, int column) {
  int rows = 0;
  for (int y = 0; y < 100; ++y) rows += context.pixelColor(column, y).alpha > 0.5 ? 1 : 0;
  return rows;
}

TEST(DZOverlayRendererTest, LineWidthStaysInScreenPointsAtEveryZoom) {
  const DZMapPoint points[] = {{1000, 1100}, {1400, 1100}};
  auto renderer = std::make_shared<DZPolylineRenderer>(DZPolyline::polylineWithPoints(points, 2));
  renderer->setLineWidth(6);
  renderer->setStrokeColor(g::Color{0, 0, 1, 1});
  renderer->setFillColor(g::Color{1, 0, 0, 1});
  renderer->setLineCap(g::LineCap::Butt);
  // Both draws put the line's y of 1100 at row 50: (1100 - 1050) x 1 and (1100 - 1000) x 0.5.
  // Column 50 falls inside the line in both.
  const g::Context near = drawAt(*renderer, {1000, 1050}, 1.0);
  const g::Context far = drawAt(*renderer, {1000, 1000}, 0.5);
  EXPECT_EQ(strokeRows(near, 50), 6);
  EXPECT_EQ(strokeRows(far, 50), 6);
  EXPECT_EQ(near.pixelColor(50, 40).alpha, 0) << "a polyline is never filled";
}

TEST(DZOverlayRendererTest, StrokePropertiesScaleLengthsButNotRatios) {
  // A dash of 10 screen points at zoom scale 0.25 is 40 map points: a
  // horizontal dashed line at 0.25 shows 10-pixel dashes with 5-pixel gaps.
  const DZMapPoint flat[] = {{0, 200}, {400, 200}};
  DZPolylineRenderer dashed(DZPolyline::polylineWithPoints(flat, 2));
  dashed.setLineDashPattern(std::vector<double>{10, 5});
  dashed.setLineWidth(4);
  dashed.setLineCap(g::LineCap::Butt);
  dashed.setStrokeColor(g::Color{0, 0, 0, 1});
  // At 0.25 the line's y of 200 lands on row 50. Dashes cover columns 0..10 and 15..25 with a gap
  // at 10..15, so columns 5 and 20 are inked and column 12 is not.
  const g::Context context = drawAt(dashed, {0, 0}, 0.25);
  EXPECT_GT(context.pixelColor(5, 50).alpha, 0.5);
  EXPECT_EQ(context.pixelColor(12, 50).alpha, 0);
  EXPECT_GT(context.pixelColor(20, 50).alpha, 0.5);

  // The miter limit is a ratio: a 30-degree join (miter 3.9 half-widths)
  // under a limit of 10 is mitred at zoom scale 4 as at 1.
  const double spread = 10 * std::tan(M_PI / 12);
  const DZMapPoint sharp[] = {{100 - spread, 90}, {100, 100}, {100 + spread, 90}};
  DZPolylineRenderer joined(DZPolyline::polylineWithPoints(sharp, 3));
  joined.setLineJoin(g::LineJoin::Miter);
  joined.setMiterLimit(10);
  joined.setLineWidth(8);
  joined.setStrokeColor(g::Color{0, 0, 0, 1});
  // (100 - 87.5) x 4 = 50 and (100 - 92.5) x 4 = 30. A 4-pixel half width times 3.9 reaches about
  // 15 pixels below the join, past row 38.
  const g::Context mitred = drawAt(joined, {87.5, 92.5}, 4);  // the join's point at (50, 30)
  EXPECT_GT(mitred.pixelColor(50, 38).alpha, 0.5) << "8 points below the join, inside the miter";
}

TEST(DZOverlayRendererTest, PolygonHolesPathsAndDetachedRedraws) {
  const DZMapPoint outer[] = {{0, 0}, {80, 0}, {80, 80}, {0, 80}};
  const DZMapPoint inner[] = {{30, 30}, {50, 30}, {50, 50}, {30, 50}};
  auto polygon = DZPolygon::polygonWithPoints(outer, 4, {DZPolygon::polygonWithPoints(inner, 4)});
  DZPolygonRenderer renderer(polygon);
  renderer.setFillColor(g::Color{0, 1, 0, 1});
  renderer.setStrokeColor(g::Color{0, 0, 0, 1});
  renderer.setLineWidth(2);
  // With origin (-10, -10) at zoom 1, each pixel is the map point plus 10. (20, 20) is map (10,
  // 10) in the ring, (50, 50) is map (40, 40) in the hole, and (40, 50) is map (30, 40) on the
  // hole's edge.
  const g::Context c = drawAt(renderer, {-10, -10}, 1);
  EXPECT_GT(c.pixelColor(20, 20).green, 0.9);
  EXPECT_EQ(c.pixelColor(50, 50).alpha, 0) << "the interior polygon is a hole";
  EXPECT_GT(c.pixelColor(40, 50).alpha, 0.5) << "and outlined";
  // The outer ring's corner, which is also the bounding rect's origin, maps to (0, 0).
  EXPECT_EQ(renderer.pointForMapPoint({0, 0}), (g::Point{0, 0}));
  EXPECT_FALSE(renderer.respondsToDrawMapRect());
  renderer.setNeedsDisplay();  // not attached: nothing happens

  // A path handed out stays valid when the renderer replaces it.
  auto held = renderer.path();
  ASSERT_TRUE(held);
  // invalidatePath drops the cached path; the next call to path() builds a new one, while the copy
  // already held stays intact.
  renderer.invalidatePath();
  EXPECT_FALSE(held->isEmpty());
  EXPECT_NE(renderer.path(), held);
}

}  // namespace
}  // namespace courier::map
