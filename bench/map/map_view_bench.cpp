// The map view on the headless display (375 x 667 at scale 2) with tiles
// from the tile stand-in on loopback:
//  - BM_MapFrameComposite: one frame whose tiles the tiled layers hold.
//  - BM_MapFrameFromDataCache: one frame after every tile was dropped, drawn
//    again on the tile threads from the warm data cache (memory and disk).
//  - BM_MapPan100Frames: a pan of 100 frames (3, 2 points a frame) at the
//    display's 60 frames a second. A frame is what the main thread does for
//    it: take the tiles that arrived since the last one, move, composite.
//    Tiles come from the tile threads when they come; no frame waits for
//    them, as none does on a device. Counters p50_ms, p90_ms, p99_ms, max_ms
//    over the frames of every iteration, the first touch included, and
//    cpu_p50_ms, cpu_p99_ms: the main thread's CPU time in a frame, and
//    faults_per_frame: its page faults in a frame, on average
//    (all_faults_per_frame: the whole process's, the tile threads included).
//  - BM_MapPanUntilTilesDrawn: the same pan, each step timed until every
//    tile it asked for was drawn: how long the map shows lower levels or
//    nothing, mostly the tile stand-in's reply time. Same counters.
//
//   build/default/bench/map/map_view_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

#include "map/core/dz_map_tiled_layer_view.h"
#include "map/core/dz_map_view.h"
#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_tile_hosts.h"
#include "platform/base/user_defaults.h"
#include "platform/device/location_source.h"
#include "platform/threads/run_loop.h"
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

void reportFrames(benchmark::State& state, std::vector<double>& frames, const std::string& prefix = "") {
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  auto at = [&](double q) { return frames[std::min(frames.size() - 1, static_cast<std::size_t>(q * frames.size()))]; };
  state.counters[prefix + "p50_ms"] = at(0.5);
  if (prefix.empty()) state.counters["p90_ms"] = at(0.9);
  state.counters[prefix + "p99_ms"] = at(0.99);
  if (prefix.empty()) state.counters["max_ms"] = frames.back();
}

double threadMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long pageFaults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_MapPan100Frames(benchmark::State& state) {
  Scene scene;
  std::vector<double> frames;
  std::vector<double> cpu;  // the main thread's own time in each frame, the rest being a wait for a core
  long faults = 0;          // the main thread's page faults over every frame
  const long processFaultsStart = pageFaults(RUSAGE_SELF);
  const auto interval = std::chrono::microseconds(16667);
  for (auto _ : state) {
    auto tick = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
      // Between frames the main thread sleeps, so that whatever the tiles'
      // arrival costs it is paid inside the next frame and counted.
      std::this_thread::sleep_until(tick);
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadMilliseconds();
      const long faultsStart = pageFaults(RUSAGE_THREAD);
      platform::threads::RunLoop::main().runUntilIdle();
      scene.map->moveBy({3, 2});
      benchmark::DoNotOptimize(scene.display->snapshot());
      frames.push_back(millisecondsSince(start));
      cpu.push_back(threadMilliseconds() - cpuStart);
      faults += pageFaults(RUSAGE_THREAD) - faultsStart;
      tick += interval;
    }
  }
  ui::TiledLayer::drainPendingTiles();
  reportFrames(state, frames);
  reportFrames(state, cpu, "cpu_");
  if (!frames.empty()) {
    const auto perFrame = [&](long n) { return static_cast<double>(n) / static_cast<double>(frames.size()); };
    state.counters["faults_per_frame"] = perFrame(faults);
    state.counters["all_faults_per_frame"] = perFrame(pageFaults(RUSAGE_SELF) - processFaultsStart);
  }
}
BENCHMARK(BM_MapPan100Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MapPanUntilTilesDrawn(benchmark::State& state) {
  Scene scene;
  std::vector<double> steps;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const auto start = std::chrono::steady_clock::now();
      scene.map->moveBy({3, 2});
      scene.drawFrame();
      steps.push_back(millisecondsSince(start));
    }
  }
  reportFrames(state, steps);
}
BENCHMARK(BM_MapPanUntilTilesDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
