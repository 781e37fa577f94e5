#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/graphics/context.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/threads/thread.h"
#include "platform/ui/layers/tiled_layer.h"
#include "tests/platform/ui/core_fixture.h"

namespace platform::ui::testing {
namespace {

namespace g = platform::graphics;

class TiledView : public View {
 public:
  std::shared_ptr<Layer> makeLayer() override { return Layer::create<TiledLayer>(); }
  TiledLayer& tiled() { return static_cast<TiledLayer&>(*layer()); }
};

// Colours a tile by its level (red grows with it) and records where draws ran.
struct Recorder {
  std::mutex mutex;
  std::condition_variable released;
  bool blockLevelTwo = false;
  std::vector<double> clipWidths;
  std::atomic<int> drawsOnMain{0};
  std::atomic<int> draws{0};

  TiledLayer::TileDrawer drawer() {
    return [this](g::Context& context) {
      if (threads::Thread::isMainThread()) ++drawsOnMain;
      ++draws;
      const g::Rect clip = context.clipBoundingBox();
      const int level = static_cast<int>(std::lround(std::log2(128.0 / clip.size.width)));
      {
        std::unique_lock lock(mutex);
        clipWidths.push_back(clip.size.width);
        if (level == 2) released.wait(lock, [&] { return !blockLevelTwo; });
      }
      context.setFillColor(g::makeColor(std::max(level, 0) * 0.25, 0, 1));
      context.fillRect(clip);
    };
  }
  void release() {
    std::lock_guard lock(mutex);
    blockLevelTwo = false;
    released.notify_all();
  }
};

class TiledLayerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    view_ = View::create<TiledView>({{0, 0}, {256, 256}});
    view_->layer()->setContentsScale(2);
    view_->tiled().setTileSize({256, 256});  // 128 points at level 0 and scale 2
    view_->tiled().setLevelsOfDetail(3);
    view_->tiled().setLevelsOfDetailBias(2);
    view_->tiled().setTileDrawer(recorder_.drawer());
    window_->addSubview(view_);
  }
  void TearDown() override {
    recorder_.release();
    TiledLayer::drainPendingTiles();
    CoreTest::TearDown();
  }
  g::Image shotAfterDrawing() {
    display_->snapshot();
    EXPECT_TRUE(TiledLayer::drainPendingTiles());
    return display_->snapshot();
  }

  Recorder recorder_;
  std::shared_ptr<TiledView> view_;
};

TEST_F(TiledLayerTest, DrawsOnThePoolAtTheScreensLevel) {
  auto shot = shotAfterDrawing();
  EXPECT_TRUE(colorNear(screenColor(shot, 10, 10), g::makeColor(0, 0, 1)));     // level 0
  EXPECT_TRUE(colorNear(screenColor(shot, 250, 250), g::makeColor(0, 0, 1)));
  EXPECT_EQ(recorder_.drawsOnMain.load(), 0);
  EXPECT_EQ(recorder_.draws.load(), 4);  // 2 x 2 tiles of 128 points
  EXPECT_EQ(view_->tiled().tileCount(), 4u);

  struct Case {
    double pixelsPerPoint;
    int level;
  } cases[] = {{2, 0}, {1, 0}, {2.1, 1}, {4, 1}, {8, 2}, {64, 2}};
  for (const auto& c : cases) EXPECT_EQ(view_->tiled().levelForScale(c.pixelsPerPoint), c.level) << c.pixelsPerPoint;
}

TEST_F(TiledLayerTest, ShowsLowerLevelsWhileHigherOnesDraw) {
  shotAfterDrawing();
  recorder_.blockLevelTwo = true;
  view_->setTransform(g::makeScale(4, 4));
  view_->setCenter({128, 128});
  auto shot = display_->snapshot();  // asks for level 2; those draws block
  EXPECT_TRUE(colorNear(screenColor(shot, 187, 333), g::makeColor(0, 0, 1)));  // level 0 meanwhile
  recorder_.release();
  shot = shotAfterDrawing();
  EXPECT_TRUE(colorNear(screenColor(shot, 187, 333), g::makeColor(0.5, 0, 1)));  // level 2
  for (double width : recorder_.clipWidths) EXPECT_TRUE(width == 128 || width == 32) << width;
}

TEST_F(TiledLayerTest, DropsResultsOfDetachedOrInvalidatedLayers) {
  recorder_.blockLevelTwo = true;
  view_->setTransform(g::makeScale(4, 4));
  display_->snapshot();
  view_->removeFromSuperview();
  recorder_.release();
  EXPECT_TRUE(TiledLayer::drainPendingTiles());
  EXPECT_EQ(view_->tiled().tileCount(), 0u);

  view_->setTransform(g::kAffineIdentity);
  window_->addSubview(view_);
  shotAfterDrawing();
  EXPECT_EQ(view_->tiled().tileCount(), 4u);
  view_->tiled().invalidateTilesInRect({{0, 0}, {10, 10}});
  EXPECT_EQ(view_->tiled().tileCount(), 3u);
  view_->tiled().invalidateTiles();
  EXPECT_EQ(view_->tiled().tileCount(), 0u);
  shotAfterDrawing();
  EXPECT_EQ(view_->tiled().tileCount(), 4u);
}

// Neighbouring tiles whose shared edge falls between screen pixels must not
// let the white window through there (each edge pixel half covered twice).
TEST_F(TiledLayerTest, TilesMeetWithoutSeamsAtFractionalPlaces) {
  struct Case {
    const char* name;
    g::Point origin;
    double scale;
  } cases[] = {{"pixel for pixel, shifted half a pixel", {10.25, 20.25}, 1},
               {"zoomed between levels", {3.3, 7.1}, 1.37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->setTransform(g::makeScale(c.scale, c.scale));
    view_->setCenter({c.origin.x + 128 * c.scale, c.origin.y + 128 * c.scale});
    const g::Image shot = shotAfterDrawing();
    const g::Rect inside = g::inset(view_->frame(), 1, 1);
    // Every tile is some shade of blue with no green: any green is the
    // window showing through a seam. A row and a column across the seams,
    // a quarter of the way in.
    int seams = 0;
    const int row = static_cast<int>((g::minY(inside) + g::height(inside) / 4) * shot.scale());
    const int column = static_cast<int>((g::minX(inside) + g::width(inside) / 4) * shot.scale());
    for (int x = static_cast<int>(g::minX(inside) * 2); x < static_cast<int>(g::maxX(inside) * 2); ++x) {
      if (shot.pixelColor(x, row).green > 0.02) ++seams;
    }
    for (int y = static_cast<int>(g::minY(inside) * 2); y < static_cast<int>(g::maxY(inside) * 2); ++y) {
      if (shot.pixelColor(column, y).green > 0.02) ++seams;
    }
    EXPECT_EQ(seams, 0);
  }
}

// Dropped tiles' memory is drawn into again: what a new tile leaves
// undrawn must be clear, not the old tile.
TEST_F(TiledLayerTest, TileDrawnIntoReusedMemoryShowsNothingOfTheOld) {
  view_->tiled().setTileDrawer([](g::Context& context) {
    context.setFillColor(g::kRedColor);
    context.fillRect(context.clipBoundingBox());
  });
  shotAfterDrawing();
  view_->tiled().invalidateTiles();
  EXPECT_GE(g::PixelPool::shared().freeBytes(), 4u * 256 * 256 * 4);
  view_->tiled().setTileDrawer([](g::Context& context) {
    g::Rect left = context.clipBoundingBox();
    left.size.width /= 2;
    context.setFillColor(g::kBlueColor);
    context.fillRect(left);
  });
  g::Image shot = shotAfterDrawing();
  for (double x : {10.0, 138.0}) {
    EXPECT_TRUE(colorNear(screenColor(shot, x, 100), g::kBlueColor)) << x;
    EXPECT_TRUE(colorNear(screenColor(shot, x + 100, 100), screenColor(shot, 300, 100))) << x + 100;  // the window
  }
}

// A grey backdrop under the tiles, counting the times it is drawn.
class BackdropLayer : public Layer {
 public:
  void compositeContents(g::Context&) const override { ++composites; }
  mutable int composites = 0;
};

class BackdropView : public View {
 public:
  std::shared_ptr<Layer> makeLayer() override { return Layer::create<BackdropLayer>(); }
  BackdropLayer& backdrop() { return static_cast<BackdropLayer&>(*layer()); }
};

// The backdrop under a screen of tiles is left undrawn only while every tile
// shown is opaque in every pixel; where one is missing or lets anything
// through, the grey must show as before.
TEST_F(TiledLayerTest, BackdropUnderTilesShowsWhereATileIsMissingOrTranslucent) {
  const g::Color grey = g::whiteColor(0.5);
  view_->setFrame(window_->bounds());  // tiles over the whole screen
  auto backdrop = View::create<BackdropView>(view_->frame());
  backdrop->setBackgroundColor(grey);
  window_->insertSubviewBelow(backdrop, view_.get());
  struct Case {
    const char* name;
    std::optional<g::Color> secondTile;  // the second of the top row; none: drawn as nothing
    bool backdropDrawn;
    g::Color second;  // on screen
  } cases[] = {
      {"every tile opaque", g::kBlueColor, false, g::kBlueColor},
      {"a tile left undrawn", std::nullopt, true, grey},
      {"a translucent tile", g::withAlpha(g::kRedColor, 0.5), true, g::makeColor(0.75, 0.25, 0.25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->tiled().setTileDrawer([second = c.secondTile](g::Context& context) {
      const g::Rect clip = context.clipBoundingBox();
      const bool isSecond = g::minX(clip) == 128 && g::minY(clip) == 0;
      if (isSecond && !second) return;
      context.setFillColor(isSecond ? *second : g::kBlueColor);
      context.fillRect(clip);
    });
    view_->tiled().invalidateTiles();
    shotAfterDrawing();
    backdrop->backdrop().composites = 0;
    g::Image shot = display_->snapshot();
    EXPECT_EQ(backdrop->backdrop().composites > 0, c.backdropDrawn);
    EXPECT_TRUE(colorNear(screenColor(shot, 200, 50), c.second));
    EXPECT_TRUE(colorNear(screenColor(shot, 50, 200), g::kBlueColor));
  }
}

// From the second frame at one scale on, tiles are copied from their last
// resampling; a pan by whole pixels must show exactly what resampling them
// afresh shows.
TEST_F(TiledLayerTest, PanAtFractionalZoomShowsWhatResamplingShows) {
  view_->tiled().setTileDrawer([](g::Context& context) {
    // Stripes a pixel or two wide: any shift or change in the resampling shows.
    const g::Rect clip = context.clipBoundingBox();
    const double step = clip.size.width / 64;
    for (int i = 0; i < 64; ++i) {
      context.setFillColor(g::makeColor(i % 2, (i % 3) / 2.0, (i % 5) / 4.0));
      context.fillRect({{g::minX(clip) + i * step, g::minY(clip)}, {step, clip.size.height}});
    }
  });
  const double zoom = 1.37;
  view_->setTransform(g::makeScale(zoom, zoom));
  const g::Point start{150.3, 170.7};
  view_->setCenter(start);
  shotAfterDrawing();
  // A frame at another scale, so that the next one resamples every tile.
  auto resampledAfresh = [&] {
    view_->setTransform(g::makeScale(zoom * 1.01, zoom * 1.01));
    display_->snapshot();
    view_->setTransform(g::makeScale(zoom, zoom));
    return display_->snapshot();
  };
  auto differingPixels = [](g::Image& a, g::Image& b) {
    int differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y) {
      const std::uint8_t* ra = a.bytes() + y * a.stride();
      const std::uint8_t* rb = b.bytes() + y * b.stride();
      // Two levels: one step of the resampler's weights, where the offset
      // computed two ways differs in its last bits.
      for (int x = 0; x < a.pixelWidth() * 4; ++x) differing += std::abs(ra[x] - rb[x]) > 2;
    }
    return differing;
  };
  for (const g::Point step : {g::Point{0, 0}, g::Point{3, 2}, g::Point{-7.5, 4.5}}) {
    SCOPED_TRACE(::testing::Message() << step.x << ", " << step.y);
    view_->setCenter({start.x + step.x, start.y + step.y});
    EXPECT_TRUE(TiledLayer::drainPendingTiles());
    display_->snapshot();  // resamples every tile, as the frame before had the same scale
    view_->setCenter(start);
    display_->snapshot();
    view_->setCenter({start.x + step.x, start.y + step.y});
    g::Image copied = display_->snapshot();  // whole pixels from the last: copies
    g::Image fresh = resampledAfresh();
    EXPECT_EQ(differingPixels(copied, fresh), 0);
  }
}

TEST_F(TiledLayerTest, SynchronousDrawingCoversTheWholeAreaAtOnce) {
  view_->tiled().setDrawsSynchronously(true);
  auto shot = display_->snapshot();
  EXPECT_TRUE(colorNear(screenColor(shot, 200, 200), g::makeColor(0, 0, 1)));  // one draw over the whole view
  EXPECT_EQ(view_->tiled().tileCount(), 0u);
  EXPECT_EQ(recorder_.drawsOnMain.load(), 1);
}

}  // namespace
}  // namespace platform::ui::testing
