// The tiled drawing's clip-to-tile rule, the content-size correction, the
// fitting of map rects, the scale bar's steps and the snapshots' contents.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <tuple>
#include <vector>

#include "map/annotations/dz_map_annotations.h"
#include "map/controls/dz_scale_view.h"
#include "map/core/dz_map_tiled_layer_view.h"
#include "map/overlays/dz_map_overlays.h"
#include "map/overlays/dz_overlay_view.h"
#include "platform/graphics/context.h"
#include "platform/ui/content_views/image_view.h"
#include "tests/map/core/map_view_fixture.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;
using testing::MapViewTest;

// Zoom 1 to 20, 256-point tiles; records what is asked of it. A snapshot
// asks for its tiles from several threads at once, in no set order.
class RecordingSource : public DZDataSource {
 public:
  DZTileImage imageForTile(DZTile tile, DZDataCacheProtocol*) override {
    std::lock_guard lock(mutex_);
    tiles_.push_back(tile);
    return {};
  }
  float minZoom() const override { return 1; }
  float maxZoom() const override { return 20; }
  unsigned tileSideLength() const override { return 256; }
  // The tiles asked for, column by column.
  std::vector<DZTile> tiles() const {
    std::lock_guard lock(mutex_);
    auto sorted = tiles_;
    std::sort(sorted.begin(), sorted.end(), [](const DZTile& a, const DZTile& b) {
      return std::tie(a.zoom, a.x, a.y) < std::tie(b.zoom, b.x, b.y);
    });
    return sorted;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DZTile> tiles_;
};

struct TileAt {
  std::uint32_t x, y;
  std::int16_t zoom;
  bool operator==(const DZTile& t) const { return t.x == x && t.y == y && t.zoom == zoom; }
};

TEST(MapTiledLayerDrawing, ClipBoxesChooseTheirTiles) {
  struct Case {
    const char* name;
    g::Rect clip;
    bool snapshot;
    double zoomLevel;
    std::vector<TileAt> tiles;
  } cases[] = {
      {"a clip as wide as the bounds is zoom 0, below the source", {{0, 0}, {256, 256}}, false, 0, {}},
      {"a clip of a quarter of the bounds", {{128, 128}, {128, 128}}, false, 0, {{1, 1, 1}}},
      {"a negative y gives its row through the absolute value", {{64, -96}, {32, 32}}, false, 0, {{2, 3, 3}}},
      {"the same tile from a positive y", {{64, 96}, {32, 32}}, false, 0, {{2, 3, 3}}},
      {"a tile deeper than the source", {{0, 0}, {256.0 / (1 << 21), 256.0 / (1 << 21)}}, false, 0, {}},
      // A snapshot draws every tile of one level (ceil of the zoom level)
      // that the clip touches, column by column, edges included.
      {"a snapshot at level 2.3 covers the clip at level 3",
       {{32, 0}, {32, 32}},
       true,
       2.3,
       {{1, 0, 3}, {1, 1, 3}, {2, 0, 3}, {2, 1, 3}}},
      {"a snapshot below the source's levels draws nothing", {{0, 0}, {256, 256}}, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<RecordingSource>();
    DZMapTiledLayerView::DrawingState state;
    state.source = source;
    state.attached = true;
    state.snapshot = c.snapshot;
    state.zoomLevel = c.zoomLevel;
    state.boundsWidth = 256;
    g::Context context(g::Size{512, 512}, 1);
    context.translateCTM(0, 128);  // so that clips above the origin still lie on the bitmap
    context.clipToRect(c.clip);
    DZMapTiledLayerView::drawTiles(state, context);
    const std::vector<DZTile> asked = source->tiles();
    ASSERT_EQ(asked.size(), c.tiles.size());
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
      EXPECT_TRUE(c.tiles[i] == asked[i]) << i << ": " << asked[i].x << "," << asked[i].y << "," << asked[i].zoom;
    }
  }
}

TEST_F(MapViewTest, AViewLargerThanTheWorldGrowsTheContentAndTheZoomScale) {
  // The view is 375 x 667 points; the width is tested first.
  struct Case {
    double proposed;
    double corrected;
  } cases[] = {
      {256, 375},    // narrower than the view: grown to its width
      {400, 667},    // wide enough, too short: grown to its height
      {1024, 1024},  // the world covers the view: unchanged
  };
  for (const Case& c : cases) {
    g::Size size{c.proposed, c.proposed};
    map_->scrollViewCorrectedContentSize(map_->mapScrollView(), &size);
    EXPECT_NEAR(size.width, c.corrected, 1e-9) << c.proposed;
    EXPECT_NEAR(size.height, c.corrected, 1e-9) << c.proposed;
  }
  // Through the scroll view, the zoom scale grows by the same ratio.
  auto& scroll = map_->mapScrollView();
  const double scale = scroll.zoomScale();
  scroll.setContentSize({400, 400});
  EXPECT_NEAR(scroll.zoomScale(), scale * 667 / 400, 1e-6);
  scroll.setZoomScale(scale);
}

TEST_F(MapViewTest, MapRectsAreFittedToTheViewLessItsPadding) {
  constexpr double k20 = 1048576;  // 2^20
  const DZMapPoint c = map_->centerMapPoint();
  const g::EdgeInsets none{};
  const g::EdgeInsets forty{40, 40, 40, 40};
  const g::EdgeInsets uneven{100, 10, 20, 30};  // top, left, bottom, right
  const DZMapRect square = DZMapRectMake(c.x - 5e4, c.y - 5e4, 1e5, 1e5);
  const DZMapRect tall = DZMapRectMake(c.x - 1e4, c.y - 5e5, 2e4, 1e6);
  struct Case {
    const char* name;
    DZMapRect rect;
    g::EdgeInsets padding;
    double scale;  // the scroll zoom scale that fits
  } cases[] = {
      {"a square: the width limits", square, none, 375 * k20 / 1e5},
      {"padding narrows the view", square, forty, 295 * k20 / 1e5},
      {"a tall rect: the height limits", tall, none, 667 * k20 / 1e6},
      {"uneven padding", tall, uneven, 547 * k20 / 1e6},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_NEAR(map_->zoomScaleFromMapRect(t.rect, t.padding), t.scale, 1e-6);
    EXPECT_EQ(map_->zoomScaleFitMapRect(t.rect, t.padding), map_->zoomScaleFromMapRect(t.rect, t.padding));
    // The fitting rect: centred on the rect, the shape of the padded view.
    const DZMapRect fits = map_->mapRectThatFits(t.rect, t.padding);
    const double usableWidth = 375 - t.padding.left - t.padding.right;
    const double usableHeight = 667 - t.padding.top - t.padding.bottom;
    EXPECT_NEAR(DZMapRectGetMidX(fits), DZMapRectGetMidX(t.rect), 1e-6);
    EXPECT_NEAR(DZMapRectGetMidY(fits), DZMapRectGetMidY(t.rect), 1e-6);
    EXPECT_NEAR(fits.size.width / fits.size.height, usableWidth / usableHeight, 1e-9);
    EXPECT_GE(fits.size.width, t.rect.size.width - 1e-6);
    EXPECT_GE(fits.size.height, t.rect.size.height - 1e-6);

    // Shown with the padding: the rect fills the padded view on its
    // limiting axis and stays inside it on the other.
    map_->setVisibleMapRect(t.rect, t.padding, false);
    settleEvents();
    const g::Point topLeft = map_->convertCoordinateToPointToView(DZMapPointToCoordinate(t.rect.origin), map_.get());
    const g::Point bottomRight = map_->convertCoordinateToPointToView(
        DZMapPointToCoordinate({DZMapRectGetMaxX(t.rect), DZMapRectGetMaxY(t.rect)}), map_.get());
    EXPECT_GE(topLeft.x, t.padding.left - 0.5);
    EXPECT_GE(topLeft.y, t.padding.top - 0.5);
    EXPECT_LE(bottomRight.x, 375 - t.padding.right + 0.5);
    EXPECT_LE(bottomRight.y, 667 - t.padding.bottom + 0.5);
    const bool widthLimits = t.rect.size.width / usableWidth > t.rect.size.height / usableHeight;
    if (widthLimits) {
      EXPECT_NEAR(bottomRight.x - topLeft.x, usableWidth, 0.5);
    } else {
      EXPECT_NEAR(bottomRight.y - topLeft.y, usableHeight, 0.5);
    }
  }
  // A rect that fits at the scale shown only recentres the map.
  const double zoom = map_->zoomLevel();
  const DZMapRect visible = map_->visibleMapRect();
  const DZMapRect moved = DZMapRectMake(visible.origin.x + 5000, visible.origin.y, visible.size.width, visible.size.height);
  map_->setVisibleMapRect(moved, none, false);
  EXPECT_EQ(map_->zoomLevel(), zoom);
  EXPECT_NEAR(map_->centerMapPoint().x, DZMapRectGetMidX(moved), 1e-3);
}

TEST_F(MapViewTest, ScaleBarStepsThroughLargeChangesOnly) {
  const double z = 12;
  const double base = map_->calculateDistanceInMetersForZoomLevel(z);
  struct Case {
    const char* name;
    double from;    // the bar's distance before
    double zoom;    // the new level
    std::vector<double> steps;  // what the bar shows, in order, as multiples of `base`
  } cases[] = {
      {"twice the distance: three steps", base, z + 1, {4.0 / 3, 5.0 / 3, 2}},
      {"half as much again: at once", base, z + std::log2(1.5), {1.5}},
      {"a bar that never showed a distance: at once", 0, z + 1, {2}},
  };
  auto& bar = *map_->scaleView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bar.setDistanceInMeters(c.from);
    map_->updateScaleViewWithZoomLevel(c.zoom, true, 0.3);
    std::vector<double> shown{bar.distanceInMeters() / base};
    for (int frame = 0; frame < 60 && std::fabs(shown.back() - c.steps.back()) > 1e-9; ++frame) {
      display_->step(0.02);
      const double now = bar.distanceInMeters() / base;
      if (std::fabs(now - shown.back()) > 1e-12) shown.push_back(now);
    }
    ASSERT_EQ(shown.size(), c.steps.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], c.steps[i], 1e-9) << i;
  }
}

// Draws the overlays (a blue line) and gives plain blue squares as
// annotation views.
class OverlayAndAnnotationDelegate : public testing::RecordingDelegate {
 public:
  bool answers(DZMapViewDelegateCallback c) const override {
    return testing::RecordingDelegate::answers(c) || c == DZMapViewDelegateCallback::RendererForOverlay ||
           c == DZMapViewDelegateCallback::ViewForAnnotation;
  }
  std::shared_ptr<DZOverlayRenderer> mapViewRendererForOverlay(DZMapView&, const std::shared_ptr<DZOverlay>& o) override {
    auto renderer = std::make_shared<DZPolylineRenderer>(std::dynamic_pointer_cast<DZPolyline>(o));
    renderer->setLineWidth(10);
    renderer->setStrokeColor(g::Color{0, 0, 1, 1});
    return renderer;
  }
  std::shared_ptr<DZAnnotationView> mapViewViewForAnnotation(DZMapView&,
                                                             const std::shared_ptr<DZAnnotation>& annotation) override {
    auto view = DZAnnotationView::make(annotation, "square");
    g::Context c(g::Size{30, 30}, 2);
    c.setFillColor(g::Color{0, 0, 1, 1});
    c.fillRect(g::Rect{{0, 0}, {30, 30}});
    view->setImage(c.makeImage());
    return view;
  }
};

bool blueAt(const g::Image& image, double x, double y) {
  const g::Color c = image.pixelColor(static_cast<int>(x * 2), static_cast<int>(y * 2));
  return c.blue > 0.8 && c.red < 0.3 && c.green < 0.3;
}

TEST_F(MapViewTest, ASnapshotWithoutOverlaysLeavesOutOverlaysAndAnnotationsAndShowsThemAgain) {
  auto delegate = std::make_shared<OverlayAndAnnotationDelegate>();
  delegate_ = delegate;
  map_->setDelegate(delegate);
  auto overlays = DZMapOverlays::attach(map_);
  auto annotations = DZMapAnnotations::attach(map_);
  const DZMapPoint c = map_->centerMapPoint();
  // A horizontal line 100 points below the centre, a square at the centre.
  const double below = 100 / std::exp2(map_->zoomLevel() - 20);
  const DZMapPoint points[] = {{c.x - 1e6, c.y + below}, {c.x + 1e6, c.y + below}};
  overlays->addOverlay(DZPolyline::polylineWithPoints(points, 2));
  auto square = std::make_shared<DZPointAnnotation>();
  square->setCoordinate(map_->centerCoordinate());
  annotations->addAnnotation(square);
  display_->settle();
  drawnScreen();

  const g::Image with = map_->takeSnapshotWithOverlays(true);
  EXPECT_TRUE(blueAt(with, 187.5, 333.5)) << "the annotation view";
  EXPECT_TRUE(blueAt(with, 60, 433.5)) << "the overlay";
  const g::Image without = map_->takeSnapshotWithOverlays(false);
  EXPECT_FALSE(blueAt(without, 187.5, 333.5));
  EXPECT_FALSE(blueAt(without, 60, 433.5));
  EXPECT_FALSE(annotations->containerView()->isHidden()) << "shown again";
  EXPECT_FALSE(overlays->overlayView()->isHidden());
  EXPECT_TRUE(blueAt(drawnScreen(), 187.5, 333.5)) << "and on screen";

  overlays.reset();
  annotations.reset();
}

TEST_F(MapViewTest, ASnapshotOfASmallRectGrowsToHoldTheLogoDrawnFiveInAndEighteenUp) {
  // A plain red map, so that anything else is the logo.
  map_->setHiddenForDataSourceAtIndex(true, 0);
  auto red = platform::ui::View::create();
  red->setBackgroundColor(g::makeColor(1, 0, 0));
  map_->setBackgroundView(red);
  const g::Image part = map_->takeSnapshotInRect({{180, 330}, {10, 10}});
  ASSERT_FALSE(part.isNull());
  const g::Size logo = map_->logoSize();
  ASSERT_GE(part.size().width, logo.width + 10);
  ASSERT_GE(part.size().height, logo.height + 10);
  // The logo (with its version label) starts 5 points in from the left and
  // 18 points up from the bottom; outside that box the picture is all red.
  const double scale = part.scale();
  const g::Rect box{{5, part.size().height - 18}, {part.size().width - 5, 13}};
  int logoPixels = 0;
  int strayPixels = 0;
  for (int y = 0; y < part.pixelHeight(); ++y) {
    for (int x = 0; x < part.pixelWidth(); ++x) {
      const g::Color p = part.pixelColor(x, y);
      const bool plainRed = p.red > 0.95 && p.green < 0.05 && p.blue < 0.05;
      const g::Point at{(x + 0.5) / scale, (y + 0.5) / scale};
      const bool inBox = at.x >= g::minX(box) && at.y >= g::minY(box) && at.y < g::maxY(box);
      if (inBox && !plainRed) ++logoPixels;
      if (!inBox && !plainRed) ++strayPixels;
    }
  }
  EXPECT_GT(logoPixels, 50);
  EXPECT_EQ(strayPixels, 0);
}

}  // namespace
}  // namespace courier::map
