/*
 * Exercises the overlay canvas, which keeps an ordered list of overlays, asks its delegate for a
 * drawable for each one and draws them into tiles. The first tests drive a bare 256 x 256 canvas
 * with CanvasDelegate. They cover order and bad-index rules, overlays that wait for a drawable
 * until checkInvalidOverlays, tiles drawn on one thread while other threads add, reorder, remove
 * or restyle, snapshot drawing of tile overlays, and the levels at which tiles draw. The
 * MapOverlaysTest cases attach DZMapOverlays to the fixture's full-screen map and check the drawn
 * screen. Each of them swaps in its own map delegate and puts the fixture's back before it ends.
 */
#include "map/overlays/dz_overlay_container_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "map/overlays/dz_map_overlays.h"
#include "map/overlays/dz_overlay_view.h"
#include "map/tiles/dz_tile_overlay_renderer.h"
#include "tests/map/tiles/tile_images.h"
#include "platform/graphics/context.h"
#include "platform/threads/run_loop.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

// Each call makes a new overlay, so two calls with the same arguments still give the canvas two
// distinct overlays; the line runs 1e6 map points east of (x, y).
std::shared_ptr<DZPolyline> lineAt(double x, double y) {
  const DZMapPoint points[] = {{x, y}, {x + 1e6, y}};
  return DZPolyline::polylineWithPoints(points, 2);
}

// Renderers for polylines, none for anything else until `giveAll`.
class CanvasDelegate : public DZOverlayContainerViewDelegate {
 public:
  // Counts every request. Tile overlays get a tile renderer and polylines (or any overlay, with
  // giveAll) get a polyline renderer of width 4. Anything else gets nullptr, which leaves that
  // overlay on the canvas waiting for a drawable.
  DZOverlayDrawablePtr createDrawableForOverlay(const DZOverlayPtr& overlay) override {
    ++asked;
    if (auto tiles = std::dynamic_pointer_cast<DZTileOverlay>(overlay)) return std::make_shared<DZTileOverlayRenderer>(tiles);
    if (auto line = std::dynamic_pointer_cast<DZPolyline>(overlay); line || giveAll) {
      // For a non-polyline under giveAll the cast yields null, so the renderer wraps no polyline
      // at all.
      auto renderer = std::make_shared<DZPolylineRenderer>(std::dynamic_pointer_cast<DZPolyline>(overlay));
      renderer->setLineWidth(4);
      lastRenderer = renderer;
      return renderer;
    }
    return nullptr;
  }
  void overlayContainerAddedDrawables(const std::vector<DZOverlayDrawablePtr>& drawables) override {
    reported += int(drawables.size());
  }
  double scrollZoomScale() const override { return scroll; }
  // A fixed 2^-6; scroll starts at 2^14, and the snapshot test sets it to 16 for its level-4
  // tiles.
  double currentZoomScale() const override { return std::pow(2.0, 14 - 20); }
  std::atomic<double> scroll{1 << 14};
  std::atomic<bool> giveAll{false};
  std::atomic<int> asked{0};
  std::atomic<int> reported{0};
  std::shared_ptr<DZPolylineRenderer> lastRenderer;  // set on the adding thread
};

class OverlayContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = platform::ui::View::create<DZOverlayContainerView>(g::Rect{{0, 0}, {256, 256}});
    canvas_->setContentScaleFactor(1);  // whatever screen an earlier test left
    canvas_->setDelegate(&delegate_);
  }
  void TearDown() override {
    // The canvas keeps a raw pointer to delegate_, so it is released first. Spinning the main run
    // loop for 0.05 s then lets anything the canvas queued there run now rather than during a
    // later test.
    canvas_.reset();
    platform::threads::RunLoop::main().runUntil([] { return false; }, 0.05);
  }
  CanvasDelegate delegate_;
  std::shared_ptr<DZOverlayContainerView> canvas_;
};

TEST_F(OverlayContainerTest, KeepsOrderWaitsForDrawablesAndIgnoresBadIndexes) {
  auto a = lineAt(1e6, 1e6);
  auto b = lineAt(2e6, 2e6);
  const DZMapPoint ring[] = {{0, 0}, {10, 0}, {10, 10}};
  DZOverlayPtr polygon = DZPolygon::polygonWithPoints(ring, 3);
  canvas_->addOverlay(a);
  // Adding an overlay already on the canvas is ignored, both alone and inside addOverlays, so a
  // appears once below.
  canvas_->addOverlay(a);
  canvas_->addOverlays({a, b, polygon});
  EXPECT_EQ(canvas_->overlayArray(), (std::vector<DZOverlayPtr>{a, b, polygon}));
  // Only a and b got drawables. The polygon got nullptr, so it holds its slot but counts as
  // invalid, and drawableForOverlay flags it as waiting.
  EXPECT_EQ(delegate_.reported, 2);
  bool waiting = false;
  EXPECT_EQ(canvas_->drawableForOverlay(polygon, &waiting), nullptr);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(canvas_->invalidOverlayCount(), 1u);

  // Index 3 is past the end and swapping a slot with itself changes nothing; inserting next to a
  // sibling that is not on the canvas inserts nothing.
  canvas_->exchangeOverlayAtIndex(0, 3);
  canvas_->exchangeOverlayAtIndex(1, 1);
  canvas_->insertOverlayBelow(lineAt(5, 5), lineAt(6, 6));  // sibling not on the canvas
  EXPECT_EQ(canvas_->overlayArray(), (std::vector<DZOverlayPtr>{a, b, polygon}));
  canvas_->exchangeOverlayAtIndex(0, 2);
  EXPECT_EQ(canvas_->overlayArray(), (std::vector<DZOverlayPtr>{polygon, b, a}));

  delegate_.giveAll = true;  // a polyline renderer of nothing, but a drawable
  // checkInvalidOverlays asks again for each waiting overlay. The polygon now gets a drawable,
  // keeps slot 0 and is reported, which brings the count to 3.
  canvas_->checkInvalidOverlays();
  EXPECT_NE(canvas_->drawableForOverlay(polygon), nullptr);
  EXPECT_EQ(canvas_->overlayArray().front(), polygon) << "in the same slot";
  EXPECT_EQ(canvas_->invalidOverlayCount(), 0u);
  EXPECT_EQ(delegate_.reported, 3);

  delegate_.giveAll = false;
  DZOverlayPtr other = DZPolygon::polygonWithPoints(ring, 3);
  // With giveAll off again, other goes above b, at index 2 of {polygon, b, other, a}, and waits
  // for a drawable; removing it also drops it from the waiting set.
  canvas_->insertOverlayAbove(other, b);
  EXPECT_EQ(canvas_->overlayArray()[2], other);
  canvas_->removeOverlay(other);
  EXPECT_EQ(canvas_->invalidOverlayCount(), 0u);
  EXPECT_EQ(canvas_->overlayArray().size(), 3u);
  // Map rect (2^20, 2 x 2^20, 2^20, 2^20) comes back as (1, 2, 1, 1): the canvas's layer counts
  // map points divided by 2^20.
  EXPECT_EQ(canvas_->getNeedsDisplayRectForMapRect(DZMapRectMake(1048576, 2097152, 1048576, 1048576), 1),
            (g::Rect{{1, 2}, {1, 1}}));
}

// One thread draws level-4 tiles while four writers each add 200 distinct lines. Each writer also
// swaps slot 0 with slot i % 7, which is ignored while that index is past the end, and removes
// every third line.
TEST_F(OverlayContainerTest, TilesDrawWhileOtherThreadsAddReorderAndRemove) {
  std::atomic<bool> stop{false};
  std::atomic<int> tiles{0};
  std::thread drawer([&] {
    while (!stop) {
      g::Context context(g::Size{256, 256}, 1);
      context.scaleCTM(256.0 / 16, 256.0 / 16);  // one tile of 16 layer points: level 4
      context.clipToRect(g::Rect{{0, 0}, {16, 16}});
      canvas_->drawTile(context);
      ++tiles;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto line = lineAt(1e5 * (t + 1), 1e5 * i);
        canvas_->addOverlay(line);
        canvas_->exchangeOverlayAtIndex(0, std::size_t(i % 7));
        if (i % 3 == 0) canvas_->removeOverlay(line);
      }
    });
  }
  for (auto& w : writers) w.join();
  while (tiles < 20) std::this_thread::yield();
  stop = true;
  drawer.join();
  // i % 3 == 0 holds for 67 values of i in 0..199, so each writer keeps 133 lines and 4 x 133 =
  // 532. The count only comes out if every remove takes out its own line despite the swaps.
  EXPECT_EQ(canvas_->overlayArray().size(), 4u * (200 - 67));
}

TEST_F(OverlayContainerTest, StyleChangesOnTheMainThreadWhileTilesDraw) {
  canvas_->addOverlay(lineAt(1e5, 1e5));
  // Waits on the main run loop, for up to 60 s, until the add has been reported, then takes the
  // renderer the delegate made.
  ASSERT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return delegate_.reported >= 1; }, 60));
  auto renderer = delegate_.lastRenderer;
  ASSERT_TRUE(renderer);
  std::atomic<bool> stop{false};
  std::atomic<int> tiles{0};
  std::thread drawer([&] {
    while (!stop) {
      g::Context context(g::Size{256, 256}, 1);
      context.scaleCTM(256.0 / 16, 256.0 / 16);
      context.clipToRect(g::Rect{{0, 0}, {16, 16}});
      canvas_->drawTile(context);
      ++tiles;
    }
  });
  // Runs at least 200 rounds and keeps going until 20 tiles are drawn. Widths cycle through 1 to
  // 5, miter limits 2 to 4 and dash phases 0 to 3, while join and cap alternate each round.
  for (int i = 0; i < 200 || tiles < 20; ++i) {
    renderer->setLineWidth(1 + i % 5);
    renderer->setMiterLimit(2 + i % 3);
    renderer->setLineDashPhase(i % 4);
    renderer->setLineJoin(i % 2 ? g::LineJoin::Miter : g::LineJoin::Round);
    renderer->setLineCap(i % 2 ? g::LineCap::Butt : g::LineCap::Round);
  }
  stop = true;
  drawer.join();
  // Once drawing has stopped, a width that is set reads back unchanged.
  renderer->setLineWidth(3);
  EXPECT_EQ(renderer->lineWidth(), 3);
}

TEST_F(OverlayContainerTest, SnapshotsShowOnlyCachedTilesOfTileOverlays) {
  // Level 4: a tile is 16 layer points, 256 pixels. The context shows tiles
  // (3, 5) and (4, 5); only the first is cached.
  delegate_.scroll = 16;
  // With the snapshot renderer, tile overlays draw only tiles already in their cache and request
  // none.
  canvas_->setUseSnapshotRenderer(true);
  auto tiles = std::make_shared<DZTileOverlay>("http://127.0.0.1:9/{z}/{x}/{y}.png");
  const auto png = testing::solidTile(g::Color{1, 0, 0, 1}).encodePNG();
  // Caches a solid red PNG as tile x 3, y 5 at level 4 and scale 1, in the {x, y, z, scale} order
  // that DZTileOverlayPath takes below.
  tiles->setCacheData(std::string(png.begin(), png.end()), {3, 5, 4, 1});
  // The line runs at layer y 92 from x 48 to x 80, across both tiles, 12 layer points below the
  // context's top, so it sits at pixel row (92 - 80) x 16 = 192.
  const DZMapPoint across[] = {{48 * kDZMapPointsPerLayerPoint, 92 * kDZMapPointsPerLayerPoint},
                               {80 * kDZMapPointsPerLayerPoint, 92 * kDZMapPointsPerLayerPoint}};
  canvas_->addOverlays({tiles, DZPolyline::polylineWithPoints(across, 2)});
  auto snapshot = [&] {
    // At 16 pixels per layer point, 512 x 256 pixels show layer points 48..80 by 80..96. That is
    // tile (3, 5) at pixels 0..255 and tile (4, 5) at pixels 256..511.
    g::Context context(g::Size{512, 256}, 1);
    context.scaleCTM(16, 16);
    context.translateCTM(-48, -80);
    context.clipToRect(g::Rect{{48, 80}, {32, 16}});
    canvas_->drawTile(context);
    return context.makeImage();
  };
  const g::Image shot = snapshot();
  EXPECT_GT(shot.pixelColor(128, 64).red, 0.9) << "the cached tile";
  EXPECT_EQ(shot.pixelColor(384, 64).alpha, 0) << "no tile where none is cached";
  EXPECT_GT(shot.pixelColor(384, 192).alpha, 0.5) << "other overlays draw as usual";
  auto renderer = std::dynamic_pointer_cast<DZTileOverlayRenderer>(canvas_->drawableForOverlay(tiles));
  ASSERT_TRUE(renderer);
  EXPECT_FALSE(renderer->isLoading("4_4_5_s1.0")) << "a snapshot fetches nothing";
  EXPECT_EQ(renderer->requestManager().waitingCount(), 0u);

  // Capping the overlay at level 3 stops even the cached level-4 tile from drawing.
  tiles->setMaximumZ(3);
  EXPECT_EQ(snapshot().pixelColor(128, 64).alpha, 0) << "outside the overlay's levels";
}

// A world-wide polygon whose renderer notes the zoom scales it is asked
// to draw at (and draws nothing).
class NotingRenderer : public DZPolygonRenderer {
 public:
  using DZPolygonRenderer::DZPolygonRenderer;
  // Records each zoom scale and returns false, so nothing is drawn; the record only shows whether
  // the renderer was asked, and at what scale.
  bool canDrawMapRect(const DZMapRect&, double zoomScale) override {
    asked.push_back(zoomScale);
    return false;
  }
  std::vector<double> asked;  // drawn on the test's thread only
};

TEST_F(OverlayContainerTest, NormalTilesDrawOnlyAtLevelsOneToTwenty) {
  struct NotingDelegate : CanvasDelegate {
    // Hands every overlay a NotingRenderer and keeps it, so the test can read what it was asked.
    DZOverlayDrawablePtr createDrawableForOverlay(const DZOverlayPtr& overlay) override {
      renderer = std::make_shared<NotingRenderer>(std::dynamic_pointer_cast<DZPolygon>(overlay));
      return renderer;
    }
    std::shared_ptr<NotingRenderer> renderer;
  } noting;
  canvas_->setDelegate(&noting);
  const DZMapPoint world[] = {{0, 0}, {kDZWorldSize, 0}, {kDZWorldSize, kDZWorldSize}, {0, kDZWorldSize}};
  canvas_->addOverlay(DZPolygon::polygonWithPoints(world, 4));
  ASSERT_TRUE(noting.renderer);
  // Levels 0 and 21 lie outside 1..20 and must not ask at all. Between them the scale is 2^(level
  // - 20): level 14 gives 1/64 and level 20 gives 1.
  for (const int level : {0, 1, 14, 20, 21}) {
    noting.renderer->asked.clear();
    const double side = 256 / std::exp2(level);  // the tile in layer points
    g::Context context(g::Size{256, 256}, 1);
    context.scaleCTM(256 / side, 256 / side);
    context.clipToRect(g::Rect{{0, 0}, {side, side}});
    canvas_->drawTile(context);
    if (level == 0 || level == 21) {
      EXPECT_TRUE(noting.renderer->asked.empty()) << level;
    } else {
      ASSERT_EQ(noting.renderer->asked.size(), 1u) << level;
      EXPECT_DOUBLE_EQ(noting.renderer->asked[0], std::exp2(level - 20)) << level;
    }
  }
  // noting is a local, and the canvas holds a pointer to its delegate until TearDown, so the
  // fixture's delegate goes back before noting is destroyed.
  canvas_->setDelegate(&delegate_);
}

TEST_F(OverlayContainerTest, WithoutADrawableMakerNothingIsAddedAndLateIndexesAppend) {
  struct Silent : CanvasDelegate {
    // Refusing the drawable callback makes the canvas drop every add without asking, just as a
    // null delegate does below.
    bool answersCreateDrawable() const override { return false; }
  } silent;
  canvas_->setDelegate(&silent);
  canvas_->addOverlay(lineAt(1, 1));
  canvas_->addOverlays({lineAt(2, 2), lineAt(3, 3)});
  EXPECT_TRUE(canvas_->overlayArray().empty());
  canvas_->checkInvalidOverlays();
  EXPECT_EQ(silent.asked, 0);
  canvas_->setDelegate(nullptr);
  canvas_->addOverlay(lineAt(4, 4));
  EXPECT_TRUE(canvas_->overlayArray().empty());
  canvas_->exchangeOverlayAtIndex(0, 1);  // an empty canvas: nothing to exchange

  canvas_->setDelegate(&delegate_);
  auto a = lineAt(1, 1);
  auto b = lineAt(2, 2);
  canvas_->insertOverlay(a, 7);  // beyond the end: appended
  // Index 1 equals the count, so b goes at the end, after a.
  canvas_->insertOverlay(b, 1);
  canvas_->exchangeOverlayAtIndex(0, 2);  // an index equal to the count: nothing
  EXPECT_EQ(canvas_->overlayArray(), (std::vector<DZOverlayPtr>{a, b}));
  // An empty add does nothing; removeOverlays takes out both lines in one call.
  canvas_->addOverlays({});
  canvas_->removeOverlays({a, b});
  EXPECT_TRUE(canvas_->overlayArray().empty());
}

// Runs overlays on the fixture's full-screen map at scale 2, where screen measurements are in
// pixels, two per point.
class MapOverlaysTest : public testing::MapViewTest {
 protected:
  // Gives renderers, or (without the renderer callback) overlay views.
  class Delegate : public testing::RecordingDelegate {
   public:
    explicit Delegate(bool views) : views_(views) {}
    // Besides the region events the fixture counts, answers either the view pair or the renderer
    // pair of callbacks, so the map takes one path or the other for the same overlay.
    bool answers(DZMapViewDelegateCallback c) const override {
      using C = DZMapViewDelegateCallback;
      return testing::RecordingDelegate::answers(c) ||
             (views_ ? c == C::ViewForOverlay || c == C::DidAddOverlayViews
                     : c == C::RendererForOverlay || c == C::DidAddOverlayRenderers);
    }
    // Both paths get the same stroke, 6 points wide, butt-capped and opaque blue, so the counted
    // pixels are comparable.
    template <class Drawable>
    static void style(Drawable& drawable) {
      drawable.setLineWidth(6);
      drawable.setLineCap(g::LineCap::Butt);
      drawable.setStrokeColor(g::Color{0, 0, 1, 1});
    }
    std::shared_ptr<DZOverlayRenderer> mapViewRendererForOverlay(DZMapView&, const std::shared_ptr<DZOverlay>& o) override {
      auto renderer = std::make_shared<DZPolylineRenderer>(std::dynamic_pointer_cast<DZPolyline>(o));
      style(*renderer);
      return renderer;
    }
    std::shared_ptr<platform::ui::View> mapViewViewForOverlay(DZMapView&, const std::shared_ptr<DZOverlay>& o) override {
      auto view = DZOverlayView::make<DZPolylineView>(std::dynamic_pointer_cast<DZPolyline>(o));
      style(*view);
      return view;
    }
    void mapViewDidAddOverlayRenderers(DZMapView&, const std::vector<std::shared_ptr<DZOverlayRenderer>>& r) override {
      added += int(r.size());
    }
    void mapViewDidAddOverlayViews(DZMapView&, const std::vector<std::shared_ptr<platform::ui::View>>& v) override {
      added += int(v.size());
    }
    // Counts the drawables reported as added on either path; one added line must give 1.
    int added = 0;

   private:
    bool views_;
  };

  // Rows of the line's blue at the screen's centre column, in pixels.
  int blueRowsAtZoom(DZMapOverlays& overlays, double zoom) {
    map_->setZoomLevel(zoom);
    settleEvents();
    // Tiles of the level left behind show under transparent parts of the
    // new ones: measure the new level alone.
    overlays.canvas().tiledLayer().invalidateTiles();
    // drawnScreen snapshots and drains pending tiles several times, so tiles asked for by an
    // earlier draw are in the final image.
    const g::Image screen = drawnScreen();
    int rows = 0;
    // Column 375 is the middle of the 750-pixel-wide screen. The loop covers all 667 x 2 pixel
    // rows and counts the blue ones that are not mixed with red.
    for (int y = 0; y < 667 * 2; ++y) {
      const g::Color c = screen.pixelColor(375, y);
      rows += (c.blue > 0.8 && c.red < 0.3) ? 1 : 0;
    }
    return rows;
  }
};

TEST_F(MapOverlaysTest, PolylineKeepsItsWidthInScreenPointsAtTwoZooms) {
  for (const bool views : {false, true}) {
    SCOPED_TRACE(views ? "overlay views" : "renderers");
    auto delegate = std::make_shared<Delegate>(views);
    map_->setDelegate(delegate);
    auto overlays = DZMapOverlays::attach(map_);
    const DZMapPoint c = DZCoordinateToMapPoint(map_->centerCoordinate());
    // The line is 2e5 map points long and centred on the map's centre, so it crosses the middle
    // column at both zooms.
    const DZMapPoint points[] = {{c.x - 1e5, c.y}, {c.x + 1e5, c.y}};
    auto line = DZPolyline::polylineWithPoints(points, 2);
    overlays->addOverlay(line);
    display_->settle();
    EXPECT_EQ(delegate->added, 1);
    // viewForOverlay gives a DZPolylineView only in view mode.
    EXPECT_EQ(views, std::dynamic_pointer_cast<DZPolylineView>(overlays->viewForOverlay(line)) != nullptr);
    const std::string name = views ? "map_overlay_view_zoom_" : "map_overlay_zoom_";
    EXPECT_EQ(blueRowsAtZoom(*overlays, 12), 12);  // 6 points at scale 2
    display_->writeSnapshot(name + "12");
    // Three levels closer the line still covers 12 rows, because its width is held in screen
    // points, not map points.
    EXPECT_EQ(blueRowsAtZoom(*overlays, 15), 12);
    display_->writeSnapshot(name + "15");
    overlays->removeOverlay(line);
    overlays.reset();
    // Puts back the fixture's delegate, which settleEvents and TearDown read, before the next
    // round or the end.
    map_->setDelegate(delegate_);
    settleEvents();
  }
}

// On a scale-2 screen a tile overlay asks for, and caches, tiles of scale 2.
TEST_F(MapOverlaysTest, TileOverlaysAskForTilesOfTheScreensScale) {
  // Adds only the renderer callback to the region events and gives each tile overlay a plain tile
  // renderer.
  class TileDelegate : public testing::RecordingDelegate {
   public:
    bool answers(DZMapViewDelegateCallback c) const override {
      return testing::RecordingDelegate::answers(c) || c == DZMapViewDelegateCallback::RendererForOverlay;
    }
    std::shared_ptr<DZOverlayRenderer> mapViewRendererForOverlay(DZMapView&, const std::shared_ptr<DZOverlay>& o) override {
      return std::make_shared<DZTileOverlayRenderer>(std::dynamic_pointer_cast<DZTileOverlay>(o));
    }
  };
  auto delegate = std::make_shared<TileDelegate>();
  map_->setDelegate(delegate);
  auto overlays = DZMapOverlays::attach(map_);
  // The canvas takes the display's scale, 2, as its content scale.
  EXPECT_EQ(overlays->canvas().contentScaleFactor(), 2);
  // The {scale} slot in the template is filled with the tile scale, which the requests show
  // printed as 2.000000.
  auto tiles = std::make_shared<DZTileOverlay>(standin_->url("/{z}/{x}/{y}.png?s={scale}"));
  overlays->addOverlay(tiles);
  display_->settle();
  drawnScreen();
  const auto journal = testing::waitForJournal(*standin_, 1);
  ASSERT_FALSE(journal.empty());
  std::vector<std::string> asked;
  for (const auto& request : journal) {
    if (request.target.find(".png?s=") != std::string::npos) asked.push_back(request.target);  // not base-map tiles
  }
  ASSERT_FALSE(asked.empty());
  for (const auto& target : asked) EXPECT_NE(target.find("?s=2.000000"), std::string::npos) << target;
  int z = 0, x = 0, y = 0;
  // The first overlay request gives z, x and y; with scale 2 they name the tile that must land in
  // the overlay's cache.
  ASSERT_EQ(std::sscanf(asked.front().c_str(), "/%d/%d/%d.png", &z, &x, &y), 3) << asked.front();
  // Loads run one at a time on the loader's thread: wait for this one.
  const DZTileOverlayPath path{x, y, z, 2};
  EXPECT_TRUE(platform::threads::RunLoop::main().runUntil([&] { return !tiles->cachedImageForTile(path).isNull(); }, 30))
      << "cached as a tile of scale 2";
  overlays->removeOverlay(tiles);
  overlays.reset();
  map_->setDelegate(delegate_);
  settleEvents();
}

}  // namespace
}  // namespace courier::map
