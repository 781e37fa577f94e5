// Tiles per second through DZDataCache (warm memory, warm disk, cold source
// on loopback), disk-cache write throughput, and one 375 x 667 screen at
// scale 2 (4 x 7 tiles of 256 pixels) read from the disk cache.
//
//   build/default/bench/map/map_tiles_bench

#include <benchmark/benchmark.h>

#include "map/tiles/dz_data_cache.h"
#include "map/tiles/dz_disk_cache.h"
#include "map/tiles/dz_memory_cache.h"
#include "map/tiles/dz_tile_hosts.h"
#include "map/tiles/dz_web_sources.h"
#include "platform/base/user_defaults.h"
#include "platform/threads/dispatch_group.h"
#include "platform/threads/dispatch_queue.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tile_standin.h"

namespace {

using courier::map::DZDataCache;
using courier::map::DZDiskCache;
using courier::map::DZTile;
using platform::graphics::Image;

constexpr const char* kKey = "DuzeZoriMapDataNormal";

courier::testing::TileStandin& standin() {
  static auto server = courier::testing::TileStandin::start();
  static courier::testing::TempDir settings("map-bench-settings");
  static const bool pointed = [] {
    platform::base::UserDefaults::resetStandardUserDefaults(settings.file("settings.plist"));
    platform::base::UserDefaults::standardUserDefaults().setString(courier::map::kDZStandardTileHostKey, server->host());
    return true;
  }();
  (void)pointed;
  return *server;
}

// A real tile as the stand-in serves it (256 px PNG with its mark).
Image standinTile(std::uint32_t x, std::uint32_t y) {
  standin();
  courier::map::DZDuzeZoriSource source;
  source.setCacheable(false);
  return source.imageForTile({x, y, 16}, nullptr).image;
}

void BM_DataCacheWarmMemory(benchmark::State& state) {
  courier::testing::TempDir dir("map-bench");
  DZDataCache cache(0, dir.path());
  const Image tile = standinTile(1, 1);
  for (std::uint32_t i = 0; i < 32; ++i) cache.addImage(tile, {i, 0, 16}, kKey);
  std::uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cache.cachedImage({i++ % 32, 0, 16}, kKey));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataCacheWarmMemory);

void BM_DataCacheWarmDisk(benchmark::State& state) {
  courier::testing::TempDir dir("map-bench");
  const Image tile = standinTile(1, 1);
  constexpr std::uint32_t kTiles = 512;  // far beyond the 64 in memory: lookups go to disk
  {
    DZDiskCache disk(dir.path());
    for (std::uint32_t i = 0; i < kTiles; ++i) disk.addImage(tile, {i, 0, 16}, kKey);
  }
  DZDataCache cache(0, dir.path());
  std::uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cache.cachedImage({(i++ * 7) % kTiles, 0, 16}, kKey));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataCacheWarmDisk);

void BM_ColdSourceOnLoopback(benchmark::State& state) {
  standin();
  courier::testing::TempDir dir("map-bench");
  DZDataCache cache(0, dir.path());
  courier::map::DZDuzeZoriSource source;
  std::uint32_t x = 0;
  for (auto _ : state) benchmark::DoNotOptimize(source.imageForTile({x++, 7, 18}, &cache));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColdSourceOnLoopback)->UseRealTime();

void BM_DiskCacheWrite(benchmark::State& state) {
  courier::testing::TempDir dir("map-bench");
  DZDiskCache disk(dir.path());
  const Image tile = standinTile(2, 2);
  const std::size_t pngBytes = tile.encodePNG().size();
  std::uint32_t x = 0;
  for (auto _ : state) {
    disk.addImage(tile, {x++, 3, 16}, kKey);
    disk.flush();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (pngBytes + 4)));
}
BENCHMARK(BM_DiskCacheWrite)->UseRealTime();

// A 375 x 667 screen at scale 2 is 750 x 1334 pixels: 4 x 7 tiles of 256
// pixels once the screen straddles tile edges. Goal: under 8 ms from disk.
void BM_ScreenOfTilesFromDisk(benchmark::State& state) {
  courier::testing::TempDir dir("map-bench");
  DZDiskCache disk(dir.path());
  for (std::uint32_t x = 0; x < 4; ++x) {
    for (std::uint32_t y = 0; y < 7; ++y) disk.addImage(standinTile(x, y), {x, y, 16}, kKey);
  }
  disk.flush();
  for (auto _ : state) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      for (std::uint32_t y = 0; y < 7; ++y) benchmark::DoNotOptimize(disk.cachedImage({x, y, 16}, kKey));
    }
  }
  state.SetItemsProcessed(state.iterations() * 28);
}
BENCHMARK(BM_ScreenOfTilesFromDisk)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The same screen read the way the tiled layer reads it: the 28 lookups
// side by side on the shared worker pool, the frame done when all are.
void BM_ScreenOfTilesFromDiskInParallel(benchmark::State& state) {
  courier::testing::TempDir dir("map-bench");
  DZDiskCache disk(dir.path());
  for (std::uint32_t x = 0; x < 4; ++x) {
    for (std::uint32_t y = 0; y < 7; ++y) disk.addImage(standinTile(x, y), {x, y, 16}, kKey);
  }
  disk.flush();
  for (auto _ : state) {
    auto group = platform::threads::DispatchGroup::create();
    for (std::uint32_t i = 0; i < 28; ++i) {
      group->async(platform::threads::DispatchQueue::global(),
                   [&disk, i] { benchmark::DoNotOptimize(disk.cachedImage({i / 7, i % 7, 16}, kKey)); });
    }
    group->wait();
  }
  state.SetItemsProcessed(state.iterations() * 28);
}
BENCHMARK(BM_ScreenOfTilesFromDiskInParallel)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
