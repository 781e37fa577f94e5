#include <gtest/gtest.h>

#include <cmath>

#include "map/core/dz_map_tiled_layer_view.h"
#include "map/services/dz_analytics.h"
#include "tests/map/core/map_view_fixture.h"
#include "tests/support/tile_standin.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
using testing::MapViewTest;

TEST_F(MapViewTest, StartsAtItsDefaults) {
  EXPECT_NEAR(map_->zoomLevel(), 10.14528, 1e-4);
  EXPECT_NEAR(map_->centerCoordinate().latitude, 39.91148, 1e-5);
  EXPECT_NEAR(map_->centerCoordinate().longitude, 116.40588, 1e-5);
  EXPECT_EQ(map_->maxZoomLevel(), 20);
  // The lowest zoom is the level at which the 256-point world is as tall as the 667-point view:
  // log2(667/256) ≈ 1.38, so the world never shrinks below the view's height.
  EXPECT_NEAR(map_->minZoomLevel(), std::log2(667.0 / 256), 1e-9);
  EXPECT_EQ(map_->dataSources().size(), 1u);
  EXPECT_EQ(map_->tiledLayerViews().size(), 1u);
  // One map point is one pixel at zoom 20, so metres per pixel is metres per map point at the
  // centre latitude times 2^(20 - zoom); at 10.14528 that is about 926 map points per pixel.
  EXPECT_NEAR(map_->metersPerPixel(), DZMetersPerMapPointAtLatitude(39.91148) / std::exp2(10.14528 - 20), 1e-3);
  // rfind with position 0 only matches at the start, so this checks a prefix and leaves any
  // trailing detail free.
  EXPECT_EQ(map_->description().rfind("MapView 2D at {0,0}-{375x667}, center :{116.405880, 39.911480}", 0), 0u)
      << map_->description();
  // Creating a view with a null second argument yields no view at all.
  EXPECT_EQ(DZMapView::create(window_->bounds(), nullptr), nullptr);
}

TEST_F(MapViewTest, ANewMapViewReportsToTheStatisticsServiceAndEnablesCrashReports) {
  DZMapServices::sharedServices().setApiKey("map-view-key");
  // Waits until the key's manifest request has gone out before creating the second view, whose
  // init log is awaited next.
  servicesStandin_->waitForRequests("/v3/config/resource", 1);  // the key's manifest request
  auto second = DZMapView::create(window_->bounds());
  const auto requests = servicesStandin_->waitForRequests("/v3/log/init", 1);
  ASSERT_EQ(requests.size(), 1u);
  // The surrounding & delimiters make each field match whole, not as the prefix of a longer value.
  const std::string text = requests[0]["xinfo"]["text"].stringValue();
  EXPECT_NE(text.find("&pro=2dmap&"), std::string::npos) << text;
  EXPECT_NE(text.find("&key=map-view-key&"), std::string::npos) << text;
  EXPECT_TRUE(DZAnalytics::sharedInstance()->isCrashReportEnabled());
  EXPECT_TRUE(DZAnalytics::sharedInstance()->isLogEnabled());
  // Resets the shared services so the key and analytics state do not reach later tests.
  DZMapServices::sharedServices().resetForTesting();
}

TEST_F(MapViewTest, DrawsTheRightTilesAtTheRightPlaces) {
  g::Image shot = drawnScreen();
  const int level = 11;  // ceil of 10.145 at scale 2 on a scale-2 screen
  // Map coordinates span 2^28 units, so one level-11 tile is 2^(28-11) = 131072 map points wide.
  const double tileMapPoints = std::ldexp(1.0, 28 - level);
  int checked = 0;
  for (double sx = 20; sx < 375; sx += 47) {
    for (double sy = 60; sy < 660; sy += 53) {
      const DZMapPoint mp = DZCoordinateToMapPoint(map_->convertPointToCoordinateFromView({sx, sy}, map_.get()));
      // fx and fy are tile indices with a fraction; the fraction is the sample's position inside
      // its tile, and the integer part names the tile.
      const double fx = mp.x / tileMapPoints, fy = mp.y / tileMapPoints;
      const double inX = fx - std::floor(fx), inY = fy - std::floor(fy);
      // Away from the tile's edges and its corner mark.
      if (inX < 0.2 || inX > 0.95 || inY < 0.2 || inY > 0.95) continue;
      const auto expected = courier::testing::tileStandinColour(static_cast<unsigned>(fx), static_cast<unsigned>(fy), level);
      // Screen points are doubled to reach pixel indices in the scale-2 image; channels come back
      // as 0 to 1, so they are scaled to 255 before comparing.
      const g::Color c = shot.pixelColor(static_cast<int>(sx * 2), static_cast<int>(sy * 2));
      EXPECT_NEAR(c.red * 255, expected.red, 1.5) << sx << "," << sy;
      EXPECT_NEAR(c.green * 255, expected.green, 1.5) << sx << "," << sy;
      EXPECT_NEAR(c.blue * 255, expected.blue, 1.5) << sx << "," << sy;
      ++checked;
    }
  }
  // The grid has 8 x 12 = 96 samples; requiring more than 10 of them away from tile edges shows
  // the loop really compared colours.
  EXPECT_GT(checked, 10);
  // The white mark sits in each tile's top-left corner (north-west), not mirrored or flipped.
  const DZMapPoint centre = map_->centerMapPoint();
  // tx and ty are the north-west corner, in map points, of the tile under the map's centre.
  const double tx = std::floor(centre.x / tileMapPoints) * tileMapPoints;
  const double ty = std::floor(centre.y / tileMapPoints) * tileMapPoints;
  auto screenOf = [&](double mx, double my) {
    return map_->convertCoordinateToPointToView(DZMapPointToCoordinate({mx, my}), map_.get());
  };
  const double side = screenOf(tx + tileMapPoints, ty).x - screenOf(tx, ty).x;  // tile side in points
  const g::Point nw = screenOf(tx, ty);
  auto at = [&](g::Point p) { return shot.pixelColor(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)); };
  // Only the probe near the north-west corner may be pure white; the north-east and south-west
  // probes rule out a horizontal or a vertical flip.
  EXPECT_EQ(at({nw.x + side * 0.05, nw.y + side * 0.05}).red, 1.0);
  EXPECT_NE(at({nw.x + side * 0.95, nw.y + side * 0.05}).red, 1.0);
  EXPECT_NE(at({nw.x + side * 0.05, nw.y + side * 0.95}).red, 1.0);
  display_->writeSnapshot("map_view_zoom_10");

  map_->setZoomLevel(15);
  drawnScreen();
  display_->writeSnapshot("map_view_zoom_15");
  // The journal lists tile requests in order, so the last one must be at the new zoom level.
  const auto journal = standin_->journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_NE(journal.back().target.find("z=15"), std::string::npos);
}

TEST_F(MapViewTest, ConversionsRoundTrip) {
  struct Case {
    const char* name;
    double degree;
    double zoom;
  } cases[] = {{"north up", 0, 10.14528}, {"rotated", 30, 12}, {"zoomed in", 0, 18.5}};
  for (const auto& c : cases) {
    map_->setZoomLevel(c.zoom);
    map_->setRotateDegree(c.degree);
    // A point near the top-left, the view's centre (half of 375 x 667) and a point near the
    // bottom-right.
    for (g::Point p : {g::Point{10, 10}, g::Point{187.5, 333.5}, g::Point{370, 600}}) {
      const LocationCoordinate2D coordinate = map_->convertPointToCoordinateFromView(p, map_.get());
      const g::Point back = map_->convertCoordinateToPointToView(coordinate, map_.get());
      EXPECT_NEAR(back.x, p.x, 1e-4) << c.name;
      EXPECT_NEAR(back.y, p.y, 1e-4) << c.name;
    }
    const LocationCoordinate2D centre = map_->convertPointToCoordinateFromView({187.5, 333.5}, map_.get());
    // At any rotation, the view's centre converts back to the map's centre coordinate.
    EXPECT_NEAR(centre.latitude, map_->centerCoordinate().latitude, 1e-6) << c.name;
    const DZMapRect rect = map_->visibleMapRect();
    const g::Rect viewRect = map_->rectFromMapRect(rect);
    // Either exact equality, or equal widths within 1e-6 when rounding makes the round trip
    // inexact.
    EXPECT_TRUE(DZMapRectEqualToRect(map_->mapRectFromRect(viewRect), rect) ||
                std::fabs(map_->mapRectFromRect(viewRect).size.width - rect.size.width) < 1e-6)
        << c.name;
  }
  // The last case sets the rotation back to 0 after 30, and that must read back exactly.
  EXPECT_EQ(map_->rotateDegree(), 0);
}

TEST_F(MapViewTest, CameraOperations) {
  // Each case gives a starting zoom, whether to zoom in or out, and the level expected afterwards;
  // at the maximum 20, zooming in stays at 20.
  struct Native {
    double from;
    bool in;
    double to;
  } natives[] = {{10, true, 11.1}, {10.5, true, 11.1}, {11.1, false, 10.1}, {20, true, 20}};
  for (const auto& n : natives) {
    map_->setZoomLevel(n.from);
    ASSERT_NEAR(map_->zoomLevel(), n.from, 1e-6);
    if (n.in) {
      map_->zoomInToNextNativeZoomAt({187.5, 333.5});
    } else {
      map_->zoomOutToNextNativeZoomAt({187.5, 333.5});
    }
    EXPECT_NEAR(map_->zoomLevel(), n.to, 1e-6) << n.from;
  }
  map_->setZoomLevel(map_->minZoomLevel());
  // Zooming out from the lowest level leaves the zoom at the lowest level.
  map_->zoomOutToNextNativeZoomAt({187.5, 333.5});
  EXPECT_NEAR(map_->zoomLevel(), map_->minZoomLevel(), 1e-9);

  map_->setZoomLevel(12);
  const DZMapPoint before = map_->centerMapPoint();
  // A factor of 1 leaves the zoom unchanged whatever the anchor point.
  map_->zoomByFactor(1, {10, 10}, false);
  EXPECT_NEAR(map_->zoomLevel(), 12, 1e-9);
  // A huge factor clamps to level 20; anchored at the view's centre, the centre moves less than
  // one map point.
  map_->zoomByFactor(1e9, {187.5, 333.5}, false);
  EXPECT_NEAR(map_->zoomLevel(), 20, 1e-9);
  EXPECT_NEAR(map_->centerMapPoint().x, before.x, 1);

  // A region is fitted: its shape may differ, its centre and extent hold.
  const DZCoordinateRegion region{{31.23, 121.47}, {0.1, 0.1}};
  // The region is about 1.17 times taller than wide in Mercator units, while the view is 667/375 ≈
  // 1.78. The width therefore limits: the longitude span keeps at least 0.1 and the latitude span
  // grows.
  map_->setRegion(region);
  const DZCoordinateRegion shown = map_->region();
  EXPECT_NEAR(map_->centerCoordinate().latitude, 31.23, 1e-3);
  EXPECT_NEAR(map_->centerCoordinate().longitude, 121.47, 1e-3);
  EXPECT_GE(shown.span.longitudeDelta, 0.1 - 1e-6);

  EXPECT_TRUE(DZMapRectIsNull(DZMapView::mapRectForMapPoints({})));
  // The bounds of (5,9), (1,20) and (3,2) are x 1 to 5 and y 2 to 20, giving origin (1,2) and size
  // (4,18).
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapView::mapRectForMapPoints({{5, 9}, {1, 20}, {3, 2}}), DZMapRectMake(1, 2, 4, 18)));
  // A negative x origin is moved to 0 and the size is kept; a width past the 2^28 world (3e8)
  // becomes the whole world.
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapView::normalizeMapRect(DZMapRectMake(-10, 5, 100, 100)), DZMapRectMake(0, 5, 100, 100)));
  EXPECT_TRUE(DZMapRectEqualToRect(DZMapView::normalizeMapRect(DZMapRectMake(0, 0, 3e8, 1)), DZMapRectWorld));
  // Degrees are folded into 0 to 360: -90 gives 270, and 720 gives 0.
  EXPECT_EQ(DZMapView::normalizeDegree(-90), 270);
  EXPECT_EQ(DZMapView::normalizeDegree(720), 0);
}

TEST_F(MapViewTest, PanningStopsAtTheWorldEdge) {
  // Half a level above the minimum, the world is wider than the view. Centring on x 0 would show
  // space west of the world, so the content offset stops at 0 instead.
  map_->setZoomLevel(map_->minZoomLevel() + 0.5);
  map_->setCenterMapPoint({0, kDZWorldSize / 2});
  EXPECT_EQ(map_->mapScrollView().contentOffset().x, 0);
  EXPECT_GE(map_->visibleMapRect().origin.x, 0);
}

TEST_F(MapViewTest, PanAndPinchSendOneWillAndOneDidChange) {
  const LocationCoordinate2D start = map_->centerCoordinate();
  // Each gesture counts as one will-change and did-change pair, however many moves it makes;
  // stepping the display lets its motion finish before counting.
  display_->drag({200, 400}, {100, 300}, 10, 0.5);
  display_->step(3);
  settleEvents();
  EXPECT_EQ(delegate_->willChange, 1);
  EXPECT_EQ(delegate_->didChange, 1);
  EXPECT_GT(map_->centerCoordinate().longitude, start.longitude);  // dragged left: the map shows more east
  EXPECT_LT(map_->centerCoordinate().latitude, start.latitude);    // dragged up: more south

  const double zoom = map_->zoomLevel();
  display_->pinch({187.5, 333.5}, 100, 200, 10, 0.5);
  display_->step(1);
  settleEvents();
  EXPECT_EQ(delegate_->willChange, 2);
  EXPECT_EQ(delegate_->didChange, 2);
  // Zooming one level is a doubling of scale, matching the pinch's 100 to 200, within 0.2.
  EXPECT_NEAR(map_->zoomLevel(), zoom + 1, 0.2);
}

TEST_F(MapViewTest, ProgrammaticMovesAndOverlappingChanges) {
  // Setting the current centre again sends no will-change.
  map_->setCenterCoordinate(map_->centerCoordinate());  // the current centre: no events
  settleEvents();
  EXPECT_EQ(delegate_->willChange, 0);

  // An animated move sends will-change at once and did-change only after the display steps; both
  // report animated.
  map_->setCenterCoordinate({39.95, 116.45}, true);
  EXPECT_EQ(delegate_->willChange, 1);
  EXPECT_TRUE(delegate_->lastWillAnimated);
  display_->step(1);
  settleEvents();
  EXPECT_EQ(delegate_->didChange, 1);
  EXPECT_TRUE(delegate_->lastDidAnimated);
  EXPECT_NEAR(map_->centerCoordinate().latitude, 39.95, 1e-6);

  // A zoom opened during a move: one pair, the did-change after both end.
  map_->registerRegionChangeEventByZoom(false, false);
  map_->registerRegionChangeEventByZoom(true, false);
  map_->completeRegionChangeEventByZoom(true, false);
  settleEvents(0.2);
  EXPECT_EQ(delegate_->didChange, 1);
  map_->completeRegionChangeEventByZoom(false, false);
  settleEvents();
  EXPECT_EQ(delegate_->willChange, 2);
  EXPECT_EQ(delegate_->didChange, 2);

  // With the delegate cleared, nothing is queued, so the counts stay as they were.
  map_->setDelegate({});
  map_->setZoomLevel(13);  // without a delegate nothing is queued
  EXPECT_EQ(delegate_->willChange, 2);
}

}  // namespace
}  // namespace courier::map
