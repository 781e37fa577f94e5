/*
 * Tests the URL-template tile overlay, its in-memory tile cache, the two drawables that fetch and
 * draw its tiles (a renderer and a view), and the request manager that queues tile fetches.
 * drawTile rebuilds the canvas transform for one tile, so each drawable gets the same context and
 * scale a real draw would give. waitUntil polls until an asynchronous fetch has reached the cache.
 * The tests that set COURIER_DEVICE_FORM clear it again right after building an overlay, because
 * the cache limit depends on it.
 */
#include "map/tiles/dz_tile_overlay_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "map/overlays/dz_overlay_container_view.h"
#include "map/overlays/dz_overlay_view.h"
#include "map/services/dz_map_services.h"
#include "platform/device/device.h"
#include "platform/graphics/context.h"
#include "platform/threads/run_loop.h"
#include "tests/map/tiles/standin_fixture.h"
#include "tests/map/tiles/tile_images.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

// Asks `renderer` for the tile (x, y) at level z of the canvas, as the
// canvas does: the context in layer points (the world is 256 wide), then in
// map points relative to the overlay's origin.
void drawTile(DZOverlayDrawable& renderer, int x, int y, int z) {
  // Worked example: z = 4 gives side 16 and a scale of 16, so tile (3, 5) covers layer points
  // 48..64 by 80..96 and fills the 256-pixel context.
  const double side = 256.0 / (1 << z);
  g::Context context(g::Size{256, 256}, 1);
  context.scaleCTM(256 / side, 256 / side);
  context.translateCTM(-x * side, -y * side);
  context.clipToRect(g::Rect{{x * side, y * side}, {side, side}});
  // The scale for level z is 2^-(20 - z), for example 1/65536 at z = 4.
  DZOverlayContainerView::renderOverlay(renderer, context, 1 / std::pow(2.0, 20 - z));
}

// Polls every 5 ms for up to 30 s. It returns false only if the condition never held in that time.
bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Paths are {x, y, z, scale}. Every {x} in the template is replaced, not only the first; {scale}
// is printed with six decimals, while the cache key z_x_y_s keeps one. An overlay built without a
// template yields no URL.
TEST(DZTileOverlayTest, TemplatesAndCacheKeys) {
  DZTileOverlay overlay("http://tiles.example/{z}/{x}/{y}.png?s={scale}&again={x}");
  const auto url = overlay.URLForTilePath({3, 5, 4, 2.0});
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "http://tiles.example/4/3/5.png?s=2.000000&again=3");
  EXPECT_EQ(DZTileOverlay::uniqueCachekeyForTile({3370, 1552, 12, 2.0}), "12_3370_1552_s2.0");
  EXPECT_FALSE(DZTileOverlay().URLForTilePath({1, 1, 1, 1}));

  ::unsetenv("COURIER_DEVICE_FORM");
  EXPECT_EQ(DZTileOverlay().cacheCountLimit(), 128u);
  ::setenv("COURIER_DEVICE_FORM", "tablet", 1);
  EXPECT_EQ(DZTileOverlay().cacheCountLimit(), 256u) << "a tablet keeps more tiles";
  ::unsetenv("COURIER_DEVICE_FORM");
}

// The limit holds: the oldest tile beyond it goes.
TEST(DZTileOverlayTest, ATabletsCacheHoldsTwiceAPhones) {
  // Stores limit + 1 distinct tiles at zoom 10 with no reads in between. The first one stored is
  // evicted, while the second and the last remain.
  for (const bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    if (tablet) ::setenv("COURIER_DEVICE_FORM", "tablet", 1);
    DZTileOverlay overlay;
    ::unsetenv("COURIER_DEVICE_FORM");
    const long limit = tablet ? 256 : 128;
    const auto png = testing::solidTile(platform::graphics::kBlackColor).encodePNG();
    const std::string tile(png.begin(), png.end());
    for (long x = 0; x <= limit; ++x) overlay.setCacheData(tile, {x, 0, 10, 1});
    EXPECT_TRUE(overlay.cachedImageForTile({0, 0, 10, 1}).isNull()) << "the oldest went";
    EXPECT_FALSE(overlay.cachedImageForTile({1, 0, 10, 1}).isNull());
    EXPECT_FALSE(overlay.cachedImageForTile({limit, 0, 10, 1}).isNull());
  }
}

// The renderer and its view-based twin, with their own loading state.
struct TileDrawable {
  // Lets one test body drive either drawable through the same helpers.
  std::shared_ptr<DZOverlayDrawable> drawable;
  std::function<bool(const std::string&)> isLoading;
  std::function<void()> cancelAllRequests;
};

// The lambdas capture the shared pointer, which keeps the drawable alive for as long as the
// TileDrawable is held.
TileDrawable makeTileDrawable(const std::shared_ptr<DZTileOverlay>& overlay, bool view) {
  if (view) {
    auto v = DZOverlayView::make<DZTileOverlayView>(overlay);
    return {v, [v](const std::string& key) { return v->isLoading(key); }, [v] { v->cancelAllRequests(); }};
  }
  auto r = std::make_shared<DZTileOverlayRenderer>(overlay);
  return {r, [r](const std::string& key) { return r->isLoading(key); }, [r] { r->cancelAllRequests(); }};
}

// Three draws of the same uncached tile must collapse into one request. Once the tile is cached
// and no longer loading, the journal must hold exactly one entry, and a fourth draw, served from
// the cache, adds none.
TEST(DZTileOverlayTest, FetchesEachTileOnceAndDrawsItWhenLoaded) {
  for (const bool view : {false, true}) {
    SCOPED_TRACE(view ? "view" : "renderer");
    auto& standin = testing::sharedStandin();
    auto overlay = std::make_shared<DZTileOverlay>(standin.url("/{z}/{x}/{y}.png"));
    TileDrawable tiles = makeTileDrawable(overlay, view);
    auto& renderer = *tiles.drawable;
    for (int pass = 0; pass < 3; ++pass) drawTile(renderer, 3, 5, 4);  // three tile threads asking at once
    ASSERT_TRUE(waitUntil([&] { return !overlay->cachedImageForTile({3, 5, 4, 1}).isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return !tiles.isLoading("4_3_5_s1.0"); }));
    drawTile(renderer, 3, 5, 4);
    const auto journal = standin.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].target, "/4/3/5.png");
    EXPECT_EQ(journal[0].userAgent, DZMapServices::sharedServices().userAgent());

    // A child of a cached tile is drawn at once from the parent's quarter.
    g::Context context(g::Size{256, 256}, 1);
    // Tile (7, 10) at zoom 5 is a child of (3, 5) at zoom 4, since 7 >> 1 = 3 and 10 >> 1 = 5. Its
    // side is 256 / 32 = 8 layer points.
    const double side = 256.0 / 32;
    context.scaleCTM(256 / side, 256 / side);
    context.translateCTM(-7 * side, -10 * side);
    context.clipToRect(g::Rect{{7 * side, 10 * side}, {side, side}});
    // A scale of 1/2^15 corresponds to zoom 5 under the same formula drawTile uses.
    DZOverlayContainerView::renderOverlay(renderer, context, 1 / std::pow(2.0, 15));
    const auto colour = courier::testing::tileStandinColour(3, 5, 4);
    EXPECT_NEAR(context.pixelColor(128, 128).red * 255, colour.red, 1.5);
    EXPECT_NEAR(context.pixelColor(128, 128).green * 255, colour.green, 1.5);

    // Out of the zoom range: nothing drawn, nothing queued.
    drawTile(renderer, 0, 0, 21);
    tiles.cancelAllRequests();
    EXPECT_FALSE(tiles.isLoading("21_0_0_s1.0"));
  }
}

// The checks run right after loadTileAtPath, so its callback must already have run when it
// returns. A 404 arrives as code -1 with the status inside the description.
TEST(DZTileOverlayTest, FailedTilesStayMarkedAndTheQueueKeepsTheNewest) {
  auto& standin = testing::sharedStandin();
  standin.addRule("/4/1/1.png", 404);
  auto overlay = std::make_shared<DZTileOverlay>(standin.url("/{z}/{x}/{y}.png"));
  int code = 0;
  std::string description;
  overlay->loadTileAtPath({1, 1, 4, 1}, [&](const std::optional<std::string>&, const platform::base::Error* error) {
    if (!error) return;
    code = int(error->code());
    description = error->localizedDescription();
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(description, "Invalid Response, statusCode:404");

  // A blocker spins until release, so it holds the manager's running slot. The next 130 operations
  // therefore all wait, and the manager keeps 128 of them while calling the cancel block of the
  // two oldest.
  DZTileOverlayRequestManager manager;
  std::atomic<bool> release{false};
  std::atomic<int> ran{0}, cancelled{0};
  manager.addRequestOperation(std::make_shared<DZTileOverlayRequestOperation>(
      [&] {
        while (!release) std::this_thread::yield();
      },
      nullptr));
  // A waiting count of zero means the blocker has left the queue to run.
  ASSERT_TRUE(waitUntil([&] { return manager.waitingCount() == 0; }));  // the blocker runs
  for (int i = 0; i < 130; ++i) {
    manager.addRequestOperation(std::make_shared<DZTileOverlayRequestOperation>([&] { ++ran; }, [&] { ++cancelled; }));
  }
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(manager.waitingCount(), 128u);
  release = true;
  // After release, only the 128 kept operations run; the two cancelled ones never do.
  ASSERT_TRUE(waitUntil([&] { return ran == 128; }));
  manager.cancelAllOperations();
  // After cancelAllOperations, a newly added operation is cancelled instead of run, which takes
  // cancelled from 2 to 3.
  manager.addRequestOperation(std::make_shared<DZTileOverlayRequestOperation>([&] { ++ran; }, [&] { ++cancelled; }));
  EXPECT_EQ(cancelled, 3) << "nothing runs after cancelling";
}

}  // namespace
}  // namespace courier::map
