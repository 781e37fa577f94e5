// The map view on the headless display (375 x 667 at scale 2) with tiles
// from the tile stand-in on loopback:
//  - BM_MapFrameComposite: one frame whose tiles the tiled layers hold.
//  - BM_MapFrameFromDataCache: one frame after every tile was dropped, drawn
//    again on the tile threads from the warm data cache (memory and disk).
//  - BM_MapPan100Frames: 100 frames of a pan (3, 2 points a frame), each
//    drawn completely; counters p50_ms, p90_ms, p99_ms, max_ms per frame.
//
//   build/default/bench/map/map_view_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "map/core/dz_map_tiled_layer_view.h"
#include "map/core/dz_map_view.h"
#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_tile_hosts.h"
#include "platform/base/user_defaults.h"
#include "platform/device/location_source.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/layers/tiled_layer.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tile_standin.h"

namespace {

using courier::map::DZMapView;
namespace ui = platform::ui;

struct Scene {
  std::unique_ptr<courier::testing::TileStandin> standin = courier::testing::TileStandin::start();
  courier::testing::TempDir settings{"map-bench-settings"};
  courier::testing::TempDir caches{"map-bench-caches"};
  std::unique_ptr<ui::HeadlessDisplay> display;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<DZMapView> map;

  Scene() {
    platform::base::UserDefaults::resetStandardUserDefaults(settings.file("settings.plist"));
    platform::base::UserDefaults::standardUserDefaults().setString(courier::map::kDZStandardTileHostKey,
                                                                   standin->host());
    ui::Application::sharedApplication().resetForTesting();
    platform::device::setLocationSourceFactory([] { return std::unique_ptr<platform::device::LocationSource>(); });
    display = std::make_unique<ui::HeadlessDisplay>(platform::graphics::Size{375, 667}, 2);
    window = ui::View::create<ui::Window>();
    window->makeKeyAndVisible();
    map = DZMapView::create(window->bounds());
    map->setDataCache(std::make_shared<courier::map::DZDataCache>(0, caches.path()));
    window->addSubview(map);
    display->settle();
    drawFrame();
  }
  ~Scene() {
    ui::TiledLayer::drainPendingTiles();
    map->removeFromSuperview();
    map.reset();
    window.reset();
    display.reset();
    ui::Application::sharedApplication().resetForTesting();
  }
  // Composites until every tile asked for was drawn.
  void drawFrame() {
    display->snapshot();
    while (true) {
      ui::TiledLayer::drainPendingTiles();
      const std::size_t before = tileCount();
      display->snapshot();
      ui::TiledLayer::drainPendingTiles();
      if (tileCount() == before) break;
    }
  }
  std::size_t tileCount() const {
    std::size_t n = 0;
    for (const auto& view : map->tiledLayerViews()) n += view->tiledLayer().tileCount();
    return n;
  }
};

void BM_MapFrameComposite(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) benchmark::DoNotOptimize(scene.display->snapshot());
}
BENCHMARK(BM_MapFrameComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapFrameFromDataCache(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& view : scene.map->tiledLayerViews()) view->tiledLayer().invalidateTiles();
    state.ResumeTiming();
    scene.drawFrame();
  }
}
BENCHMARK(BM_MapFrameFromDataCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapPan100Frames(benchmark::State& state) {
  Scene scene;
  std::vector<double> frames;
  for (auto _ : state) {
    frames.clear();
    for (int i = 0; i < 100; ++i) {
      const auto start = std::chrono::steady_clock::now();
      scene.map->moveBy({3, 2});
      scene.drawFrame();
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(frames.begin(), frames.end());
  auto at = [&](double q) { return frames[std::min(frames.size() - 1, static_cast<std::size_t>(q * frames.size()))]; };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p90_ms"] = at(0.9);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = frames.back();
}
BENCHMARK(BM_MapPan100Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

namespace {
// The same screen with the map hidden: what the display costs by itself.
void BM_EmptyScreenComposite(benchmark::State& state) {
  Scene scene;
  scene.map->setHidden(true);
  for (auto _ : state) benchmark::DoNotOptimize(scene.display->snapshot());
}
BENCHMARK(BM_EmptyScreenComposite)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
