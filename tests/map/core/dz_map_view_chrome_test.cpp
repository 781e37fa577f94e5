/*
 * Checks the map view's controls and its handling of data sources on the shared fixture map. Each
 * test changes the map through its public setters, then reads back the view tree, the delegate's
 * will-change and did-change counts, or pixels from drawnScreen() and the snapshot calls.
 * Did-change events come through the main loop, so counts are read only after settleEvents().
 * Steps of the headless display let animations and hide timers finish. The snapshot tests also
 * check that the tiled layers leave snapshot rendering once a picture is done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "map/controls/dz_compass_view.h"
#include "map/controls/dz_scale_view.h"
#include "map/core/dz_map_tiled_layer_view.h"
#include "map/tiles/dz_web_sources.h"
#include "map/tiles/dz_memory_cache.h"
#include "platform/device/memory_warning.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/thread.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
using testing::MapViewTest;

TEST_F(MapViewTest, CompassFollowsRotation) {
  // The degree is kept in the range 0 to 360, so -90 is stored and reported by the compass as 270.
  map_->setRotateDegree(-90);
  EXPECT_EQ(map_->rotateDegree(), 270);
  EXPECT_EQ(map_->compassView()->degree(), 270);
  const auto t = map_->mapScrollView().transform();
  // atan2 answers in the range -pi to pi, so the 270-degree turn of the scroll view reads as
  // -pi/2.
  EXPECT_NEAR(std::atan2(t.b, t.a), -M_PI / 2, 1e-9);  // 270 degrees
  settleEvents();
  // One rotation set directly makes exactly one will-change and one did-change.
  EXPECT_EQ(delegate_->willChange, 1);
  EXPECT_EQ(delegate_->didChange, 1);

  map_->compassView()->onCompassTapped();  // turns the map back to north, animated
  // One second of display time lets the animated return to north finish before the degree is read.
  display_->step(1);
  settleEvents();
  EXPECT_EQ(map_->rotateDegree(), 0);
  EXPECT_EQ(map_->compassView()->degree(), 0);
  EXPECT_TRUE(delegate_->lastDidAnimated);

  // At 352 degrees, 8 short of north, hideCompassView hides the compass; after the turn to 20 it
  // stays visible, so hiding depends on how close the heading is to north.
  map_->setRotateDegree(352);
  map_->hideCompassView();
  display_->step(1);
  EXPECT_TRUE(map_->compassView()->isHidden());
  map_->setRotateDegree(20);  // shows it again
  map_->hideCompassView();
  display_->step(1);
  EXPECT_FALSE(map_->compassView()->isHidden());
}

TEST_F(MapViewTest, ScaleBarFollowsTheZoom) {
  map_->setZoomLevel(12);
  display_->settle();
  // The scale bar is updated once the display settles after the zoom change, and then it carries
  // the same distance the map computes for level 12.
  EXPECT_NEAR(map_->scaleView()->distanceInMeters(), map_->calculateDistanceInMetersForZoomLevel(12), 1e-9);
  EXPECT_GT(map_->scaleView()->segmentNumber(), 0);
  map_->setShowsScale(false);
  EXPECT_FALSE(map_->showsScale());
}

// Traffic is added as source 1. A map type change replaces only source 0 and keeps the traffic
// object, and satellite switches the scale legend to its outlined style. Turning traffic off and
// on again brings back the same object, with one tiled layer view per source.
TEST_F(MapViewTest, MapTypeAndTrafficExchangeSources) {
  map_->setShowTraffic(true);
  ASSERT_EQ(map_->dataSources().size(), 2u);
  const auto traffic = map_->dataSources()[1];
  EXPECT_EQ(traffic->uniqueCacheKey(), "DuzeZoriMapDataTraffic");
  map_->setMapType(DZMapTypeSatellite);
  ASSERT_EQ(map_->dataSources().size(), 2u);
  EXPECT_EQ(map_->dataSources()[0]->uniqueCacheKey(), "DuzeZoriMapDataSatellite");
  EXPECT_EQ(map_->dataSources()[1], traffic);
  EXPECT_FALSE(map_->scaleView()->useRegularStyle());
  map_->setShowTraffic(false);
  EXPECT_EQ(map_->dataSources().size(), 1u);
  map_->setShowTraffic(true);
  EXPECT_EQ(map_->dataSources()[1], traffic);  // the same source object again
  EXPECT_EQ(map_->tiledLayerViews().size(), 2u);
  EXPECT_NEAR(map_->centerCoordinate().latitude, 39.91148, 1e-5);  // sources keep the centre
}

TEST_F(MapViewTest, LogoStaysInside) {
  const g::Point centre = map_->logoCenter();
  map_->setLogoCenter({2, 300});  // closer to the edge than half the logo
  // A centre too close to the edge is refused outright, leaving the old centre, rather than being
  // moved inside.
  EXPECT_EQ(map_->logoCenter(), centre);
  map_->setLogoCenter({100, 300});
  EXPECT_EQ(map_->logoCenter(), (g::Point{100, 300}));
}

TEST_F(MapViewTest, SnapshotMatchesTheScreen) {
  g::Image screen = drawnScreen();
  g::Image snapshot = map_->takeSnapshotWithOverlays(false);
  // 375 points at the display's scale of 2 give 750 pixels; the picture points below are likewise
  // doubled.
  ASSERT_EQ(snapshot.pixelWidth(), 750);
  // Away from the logo, scale bar and compass, which the snapshot leaves out.
  for (g::Point p : {g::Point{100, 200}, g::Point{300, 400}, g::Point{50, 600}, g::Point{200, 333}}) {
    const g::Color a = screen.pixelColor(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
    const g::Color b = snapshot.pixelColor(static_cast<int>(p.x * 2), static_cast<int>(p.y * 2));
    EXPECT_NEAR(a.red, b.red, 0.02) << p.x << "," << p.y;
    EXPECT_NEAR(a.green, b.green, 0.02) << p.x << "," << p.y;
    EXPECT_NEAR(a.blue, b.blue, 0.02) << p.x << "," << p.y;
  }
  for (const auto& view : map_->tiledLayerViews()) EXPECT_FALSE(view->useSnapshotRenderer());

  // Even for a 10-point rectangle the picture is at least the logo size plus 10 points each way.
  const g::Image part = map_->takeSnapshotInRect({{180, 330}, {10, 10}});
  ASSERT_FALSE(part.isNull());
  EXPECT_GE(part.size().width, map_->logoSize().width + 10);
  EXPECT_GE(part.size().height, map_->logoSize().height + 10);
}

TEST_F(MapViewTest, AsynchronousSnapshotRendersNowAndCompletesElsewhere) {
  // With the only tile source hidden, the background view alone makes up the picture, so its
  // colour tells when the picture was taken.
  map_->setHiddenForDataSourceAtIndex(true, 0);
  auto red = platform::ui::View::create();
  red->setBackgroundColor(g::makeColor(1, 0, 0));
  map_->setBackgroundView(red);
  // Every worker is kept busy until the background has changed, so a picture
  // left to a worker would show the change rather than race it.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int passed = 0;
  };
  auto gate = std::make_shared<Gate>();
  constexpr int kBlockers = 256;  // more than the worker pool runs at once
  for (int i = 0; i < kBlockers; ++i) {
    platform::threads::DispatchQueue::global()->async([gate] {
      std::unique_lock lock(gate->mutex);
      // Each blocker holds a pool worker until the gate opens, then notifies so the final wait can
      // see the count rise.
      gate->changed.wait(lock, [&] { return gate->open; });
      ++gate->passed;
      gate->changed.notify_all();
    });
  }
  std::atomic<bool> done{false};
  std::atomic<bool> onMain{true};
  g::Image result;
  std::mutex mutex;
  // The completion may run on any thread, so the image and the flags are written under the mutex
  // or as atomics.
  map_->takeSnapshotInRect({{100, 100}, {100, 100}}, [&](const g::Image& image, const g::Rect&) {
    std::lock_guard lock(mutex);
    result = image;
    onMain = platform::threads::Thread::isMainThread();
    done = true;
  });
  // Changed right after the call: the picture was taken before.
  auto blue = platform::ui::View::create();
  blue->setBackgroundColor(g::makeColor(0, 0, 1));
  map_->setBackgroundView(blue);
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  // The main loop is run so a completion posted to the main thread could still arrive; the test
  // then requires that it came from elsewhere.
  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return done.load(); }, 60));
  {
    std::unique_lock lock(gate->mutex);
    // Waits for all 256 blockers to pass, so none is left waiting on the gate when the test ends.
    gate->changed.wait(lock, [&] { return gate->passed == kBlockers; });
  }
  EXPECT_FALSE(onMain);
  std::lock_guard lock(mutex);
  // Pixel (100, 100) lies inside the 200-pixel picture; full red shows the picture was taken
  // before the blue background went in.
  EXPECT_EQ(result.pixelColor(100, 100).red, 1.0);
}

TEST_F(MapViewTest, DebugTilesRedrawsWithLabels) {
  g::Image plain = drawnScreen();
  map_->setDebugTiles(true);
  g::Image debug = drawnScreen();
  int differing = 0;
  // Every seventh pixel is sampled both ways: on a 750-pixel-wide screen that is 108 columns per
  // row, and more than 50 samples must change in red.
  for (int y = 0; y < plain.pixelHeight(); y += 7) {
    for (int x = 0; x < plain.pixelWidth(); x += 7) {
      if (plain.pixelColor(x, y).red != debug.pixelColor(x, y).red) ++differing;
    }
  }
  EXPECT_GT(differing, 50);
}

}  // namespace
}  // namespace courier::map

namespace courier::map {
namespace {

TEST_F(MapViewTest, ANewSizeKeepsTheCentre) {
  map_->setRotateDegree(30);
  const LocationCoordinate2D centre = map_->centerCoordinate();
  // The map is rotated first, so the resize must keep the centre and the angle through the
  // rotation; layoutIfNeeded applies the new frame at once.
  map_->setFrame({{0, 0}, {300, 400}});
  map_->layoutIfNeeded();
  EXPECT_EQ(map_->mapScrollView().bounds().size.width, 300);
  EXPECT_NEAR(map_->centerCoordinate().latitude, centre.latitude, 1e-6);
  EXPECT_NEAR(map_->centerCoordinate().longitude, centre.longitude, 1e-6);
  EXPECT_EQ(map_->rotateDegree(), 30);
}

}  // namespace
}  // namespace courier::map

namespace courier::map {
namespace {

TEST_F(MapViewTest, SourcesAndTheirLayersStayInStep) {
  auto satellite = std::make_shared<DZSatelliteSource>();
  // Adding the same source twice leaves one entry, and the map's zoom range widens to cover the
  // new source's levels.
  map_->addDataSource(satellite);
  map_->addDataSource(satellite);  // already there: nothing
  ASSERT_EQ(map_->tiledLayerViews().size(), 2u);
  EXPECT_EQ(map_->maxZoomLevel(), 20);  // the union of the sources' ranges
  // Moving a source moves its tiled layer view with it, so the two lists keep the same order.
  map_->moveDataSourceAtIndex(1, 0);
  EXPECT_EQ(map_->dataSources()[0], satellite);
  EXPECT_EQ(map_->tiledLayerViews()[0]->dataSource(), satellite);
  map_->setHiddenForDataSource(true, satellite);
  EXPECT_TRUE(map_->tiledLayerViews()[0]->isHidden());
  map_->setHiddenForDataSourceAtIndex(true, 7);  // out of range: nothing
  drawnScreen();
  // A hidden layer is skipped when drawing, so it holds no tiles, while the visible one does.
  EXPECT_EQ(map_->tiledLayerViews()[0]->tiledLayer().tileCount(), 0u);  // hidden: never drawn
  EXPECT_GT(map_->tiledLayerViews()[1]->tiledLayer().tileCount(), 0u);
  // Reloading a source drops the tiles its layer has drawn.
  map_->reloadDataSourceAtIndex(1);
  EXPECT_EQ(map_->tiledLayerViews()[1]->tiledLayer().tileCount(), 0u);
  auto removed = map_->tiledLayerViews()[0];
  map_->removeDataSourceAtIndex(0);
  EXPECT_EQ(map_->dataSources().size(), 1u);
  // Removing a source detaches its layer view from both the map and the view tree, and the centre
  // stays put.
  EXPECT_EQ(removed->mapView(), nullptr);  // detached: a late draw draws nothing
  EXPECT_EQ(removed->superview(), nullptr);
  EXPECT_NEAR(map_->centerCoordinate().latitude, 39.91148, 1e-5);
}

}  // namespace
}  // namespace courier::map

namespace courier::map {
namespace {

TEST_F(MapViewTest, MemoryWarningsEmptyTheMemoryCacheAndALocationManagerIsReady) {
  auto cache = std::make_shared<DZDataCache>(0, caches_.path());
  map_->setDataCache(cache);
  // Drawing once fills the memory cache; the simulated warning is handled only when the display
  // settles, after which the cache is empty.
  drawnScreen();
  ASSERT_GT(cache->memoryCache().count(), 0u);
  platform::device::MemoryPressureMonitor::simulateMemoryWarning();
  display_->settle();
  EXPECT_EQ(cache->memoryCache().count(), 0u);
  ASSERT_TRUE(map_->locationManager());
  EXPECT_EQ(map_->locationManager()->desiredAccuracy(), platform::device::kLocationAccuracyBestForNavigation);
}

}  // namespace
}  // namespace courier::map
