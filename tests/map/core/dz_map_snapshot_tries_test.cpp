// A snapshot waits for each tile through all of its source's tries: a tile
// whose first two tries time out and whose third is answered is drawn.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "map/core/dz_map_tiled_layer_view.h"
#include "map/tiles/dz_web_sources.h"
#include "platform/graphics/context.h"
#include "tests/map/core/map_view_fixture.h"
#include "tests/support/tile_standin.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
using testing::MapViewTest;

// Moves the test clock along with real time while it lives, so that the
// requests' time-outs (measured on the platform clock) run out as they
// would in use.
class RealTimeClockPump {
 public:
  explicit RealTimeClockPump(platform::threads::TestClock& clock)
      : thread_([this, &clock] {
          auto last = std::chrono::steady_clock::now();
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto now = std::chrono::steady_clock::now();
            clock.advance(std::chrono::duration<double>(now - last).count());
            last = now;
          }
        }) {}
  ~RealTimeClockPump() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using SnapshotTriesTest = MapViewTest;

TEST_F(SnapshotTriesTest, ATileWhoseFirstTriesTimeOutIsDrawnFromTheLast) {
  constexpr double kTrySeconds = 1;
  auto source = std::make_shared<DZDuzeZoriSource>();
  source->setRetryCount(3);
  source->setRequestTimeoutSeconds(3 * kTrySeconds);
  map_->setDataSource(source);
  map_->setZoomLevel(16);

  // The first two requests for the tile under the centre stall well past
  // their tries; the third is answered at once.
  const DZMapPoint centre = map_->centerMapPoint();
  const double tileSide = std::ldexp(1.0, 28 - 16);
  const auto x = static_cast<unsigned>(std::floor(centre.x / tileSide));
  const auto y = static_cast<unsigned>(std::floor(centre.y / tileSide));
  const std::string tile = "x=" + std::to_string(x) + "&y=" + std::to_string(y) + "&z=16&";
  standin_->addRule(tile, 200, 5 * kTrySeconds, 2);

  g::Image snapshot;
  {
    RealTimeClockPump pump(*clock_);
    snapshot = map_->takeSnapshotWithOverlays(false);
  }
  ASSERT_FALSE(snapshot.isNull());
  // The middle of that tile, clear of the stand-in's corner mark.
  const g::Point p =
      map_->convertCoordinateToPointToView(DZMapPointToCoordinate({(x + 0.5) * tileSide, (y + 0.5) * tileSide}), map_.get());
  const g::Color middle = snapshot.pixelColor(static_cast<int>(p.x * snapshot.scale()),
                                              static_cast<int>(p.y * snapshot.scale()));
  const auto colour = courier::testing::tileStandinColour(x, y, 16);
  EXPECT_EQ(middle.alpha, 1.0) << "the tile is in the picture";
  EXPECT_NEAR(middle.red * 255, colour.red, 1.5);
  EXPECT_NEAR(middle.green * 255, colour.green, 1.5);
  EXPECT_NEAR(middle.blue * 255, colour.blue, 1.5);
  for (const auto& view : map_->tiledLayerViews()) EXPECT_FALSE(view->useSnapshotRenderer());

  // The stalled tries reach the journal when their late answers go out.
  int tries = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tries < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tries = 0;
    for (const auto& request : standin_->journal()) tries += request.target.find(tile) != std::string::npos;
  }
  EXPECT_EQ(tries, 3);
}

}  // namespace
}  // namespace courier::map
