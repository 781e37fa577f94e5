#pragma once

// A full-screen map view on the headless display (375 x 667 at scale 2, test
// clock) whose tiles come from the tile stand-in through a private cache.

#include <gtest/gtest.h>

#include <memory>

#include "map/core/dz_map_view.h"
#include "map/tiles/dz_data_cache.h"
#include "platform/device/location_source.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/layers/tiled_layer.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"
#include "tests/map/services/map_services_fixture.h"
#include "tests/map/tiles/standin_fixture.h"
#include "tests/support/temp_dir.h"

namespace courier::map::testing {

// Counts the region events it hears.
class RecordingDelegate : public DZMapViewDelegate {
 public:
  bool answers(DZMapViewDelegateCallback callback) const override {
    return callback == DZMapViewDelegateCallback::RegionWillChange ||
           callback == DZMapViewDelegateCallback::RegionDidChange;
  }
  void mapViewRegionWillChangeAnimated(DZMapView&, bool animated) override {
    ++willChange;
    lastWillAnimated = animated;
  }
  void mapViewRegionDidChangeAnimated(DZMapView&, bool animated) override {
    ++didChange;
    lastDidAnimated = animated;
  }
  int willChange = 0;
  int didChange = 0;
  bool lastWillAnimated = false;
  bool lastDidAnimated = false;
};

class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = &sharedStandin();
    // A new map view reports to the vendor's services: on loopback here.
    servicesStandin_ = &pointServicesAtStandin();
    // No position source: the map's location manager must not look for one.
    platform::device::setLocationSourceFactory([] { return std::unique_ptr<platform::device::LocationSource>(); });
    platform::ui::Application::sharedApplication().resetForTesting();
    display_ = std::make_unique<platform::ui::HeadlessDisplay>(platform::graphics::Size{375, 667}, 2);
    window_ = platform::ui::View::create<platform::ui::Window>();
    window_->makeKeyAndVisible();
    map_ = DZMapView::create(window_->bounds());
    map_->setDataCache(std::make_shared<DZDataCache>(0, caches_.path()));
    map_->setDelegate(delegate_);
    window_->addSubview(map_);
    display_->settle();
  }

  void TearDown() override {
    platform::ui::TiledLayer::drainPendingTiles();
    settleEvents();
    map_->removeFromSuperview();
    map_.reset();
    window_->setHidden(true);
    window_.reset();
    display_->settle();
    display_.reset();
    platform::ui::Application::sharedApplication().resetForTesting();
    platform::device::setLocationSourceFactory({});
  }

  // The screen once every tile asked for has been drawn.
  platform::graphics::Image drawnScreen() {
    for (int pass = 0; pass < 4; ++pass) {
      display_->snapshot();
      EXPECT_TRUE(platform::ui::TiledLayer::drainPendingTiles());
    }
    return display_->snapshot();
  }

  // Lets a pending did-change (queued for the main thread) arrive.
  void settleEvents(double seconds = 10) {
    platform::threads::RunLoop::main().runUntil([&] { return delegate_->didChange >= delegate_->willChange; }, seconds);
    display_->settle();
  }

  platform::threads::ScopedTestClock clock_;
  courier::testing::TileStandin* standin_ = nullptr;
  courier::testing::TempDir caches_{"map-view-cache"};
  courier::testing::MapServicesStandin* servicesStandin_ = nullptr;
  std::unique_ptr<platform::ui::HeadlessDisplay> display_;
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<DZMapView> map_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

}  // namespace courier::map::testing
