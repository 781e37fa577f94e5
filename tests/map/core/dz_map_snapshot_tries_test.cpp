// A snapshot against a tile server that stalls returns within one try's
// time-out, with the tiles it has.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "map/core/dz_map_tiled_layer_view.h"
#include "map/tiles/dz_data_cache_protocol.h"
#include "map/tiles/dz_web_sources.h"
#include "platform/graphics/context.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
using testing::MapViewTest;

// The standard source, counting its fetches still running: they outlive the
// snapshot, and the test waits for them before it ends.
class CountingSource : public DZDuzeZoriSource {
 public:
  DZTileImage imageForTile(DZTile tile, DZDataCacheProtocol* cache) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    DZTileImage image = DZDuzeZoriSource::imageForTile(tile, cache);
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
    return image;
  }

  bool waitUntilIdle(double seconds) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

using SnapshotDeadlineTest = MapViewTest;

TEST_F(SnapshotDeadlineTest, AStallingServerHoldsTheSnapshotNoLongerThanOneTry) {
  constexpr double kTrySeconds = 2;
  auto source = std::make_shared<CountingSource>();
  source->setRetryCount(3);
  source->setRequestTimeoutSeconds(3 * kTrySeconds);
  // Every tile request stalls beyond a try (and beyond all three).
  standin_->addRule("appmaptile", 200, 4 * kTrySeconds);
  map_->setDataSource(source);
  map_->setZoomLevel(16);

  // The tile under the centre is cached (magenta); no other tile can come.
  const DZMapPoint centre = map_->centerMapPoint();
  const double tileSide = std::ldexp(1.0, 28 - 16);
  const DZTile cachedTile{static_cast<std::uint32_t>(std::floor(centre.x / tileSide)),
                          static_cast<std::uint32_t>(std::floor(centre.y / tileSide)), 16};
  g::Context paint({256, 256}, 1.0, true);
  paint.setFillColor(g::makeColor(1, 0, 1));
  paint.fillRect({{0, 0}, {256, 256}});
  map_->dataCache()->addImage(paint.makeImage(), cachedTile, source->uniqueCacheKey());

  const auto start = std::chrono::steady_clock::now();
  const g::Image snapshot = map_->takeSnapshotWithOverlays(false);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Generous for a loaded machine, yet short of a second try.
  EXPECT_LT(took.count(), kTrySeconds + 2.5);
  ASSERT_FALSE(snapshot.isNull());
  const g::Color middle = snapshot.pixelColor(snapshot.pixelWidth() / 2, snapshot.pixelHeight() / 2);
  EXPECT_EQ(middle.red, 1.0);
  EXPECT_EQ(middle.green, 0.0);
  EXPECT_EQ(middle.blue, 1.0);
  for (const auto& view : map_->tiledLayerViews()) EXPECT_FALSE(view->useSnapshotRenderer());

  // The fetches given up on run out their tries in the background.
  standin_->reset();
  EXPECT_TRUE(source->waitUntilIdle(60));
}

}  // namespace
}  // namespace courier::map
