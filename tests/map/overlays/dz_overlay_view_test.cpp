/*
 * Checks that the overlay view classes draw exactly like the matching renderers and send their
 * redraws through the canvas they are attached to. makeScene builds the same scene of a polyline,
 * a holed polygon, a circle and a half-transparent ground overlay from either family.
 * Scene::drawTopLeftTile draws the world's top-left tile through
 * DZOverlayContainerView::renderOverlay, so the two families can be compared pixel for pixel.
 * RecordingTarget takes the canvas's place to catch the map rects a view asks to have redrawn.
 */
#include "map/overlays/dz_overlay_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "map/overlays/dz_overlay_container_view.h"
#include "map/overlays/dz_overlay_renderer.h"
#include "platform/graphics/context.h"
#include "tests/map/tiles/tile_images.h"

namespace courier::map {
namespace {

namespace g = platform::graphics;

// Records the canvas requests a drawable makes.
class RecordingTarget : public DZOverlayRenderTarget {
 public:
  void setNeedsDisplayInMapRect(const DZMapRect& rect) override { rects.push_back(rect); }
  void setNeedsDisplayInMapRect(const DZMapRect& rect, double) override { rects.push_back(rect); }
  // Both overloads record only the rect, in call order.
  std::vector<DZMapRect> rects;
};

template <class PathDrawable>
void style(PathDrawable& drawable, g::Color stroke, double width) {
  drawable.setStrokeColor(stroke);
  drawable.setFillColor(g::Color{0, 1, 0, 1});
  drawable.setLineWidth(width);
  drawable.setLineCap(g::LineCap::Butt);
}

template <class Drawable, class Overlay>
std::shared_ptr<Drawable> make(std::shared_ptr<Overlay> overlay) {
  // Overlay views are built through DZOverlayView::make, and renderers are built directly.
  if constexpr (std::is_base_of_v<DZOverlayView, Drawable>) {
    return DZOverlayView::make<Drawable>(std::move(overlay));
  } else {
    return std::make_shared<Drawable>(std::move(overlay));
  }
}

// A polyline, a polygon with a hole, a circle and a half-transparent ground
// overlay, drawn by the given drawable classes.
template <class Line, class Polygon, class Circle, class Ground>
std::vector<DZOverlayDrawablePtr> makeScene() {
  const DZMapPoint line[] = {{0.2e6, 2e6}, {3.8e6, 2e6}};
  const DZMapPoint outer[] = {{0.5e6, 0.5e6}, {1.5e6, 0.5e6}, {1.5e6, 1.5e6}, {0.5e6, 1.5e6}};
  const DZMapPoint inner[] = {{0.8e6, 0.8e6}, {1.2e6, 0.8e6}, {1.2e6, 1.2e6}, {0.8e6, 1.2e6}};
  auto polyline = make<Line>(DZPolyline::polylineWithPoints(line, 2));
  auto polygon = make<Polygon>(DZPolygon::polygonWithPoints(outer, 4, {DZPolygon::polygonWithPoints(inner, 4)}));
  auto circle = make<Circle>(DZCircle::circleWithMapRect(DZMapRectMake(2.5e6, 0.5e6, 1e6, 1e6)));
  // 8 pixels at level 3 span 8 x 2^17 map points.
  auto ground = make<Ground>(DZGroundOverlay::groundOverlayWithCoordinate(
      DZMapPointToCoordinate({3e6, 3e6}), 3, testing::solidTile(g::Color{1, 0, 0, 1})));
  style(*polyline, g::Color{0, 0, 1, 1}, 6);
  style(*polygon, g::Color{0, 0, 0, 1}, 2);
  style(*circle, g::Color{1, 0, 1, 1}, 3);
  // Only the ground overlay gets alpha 0.5, so its opaque red tile should come out at half alpha.
  ground->setAlpha(0.5);
  return {polyline, polygon, circle, ground};
}

struct Scene {
  std::vector<DZOverlayDrawablePtr> drawables;

  explicit Scene(bool views)
      : drawables(views ? makeScene<DZPolylineView, DZPolygonView, DZCircleView, DZGroundOverlayView>()
                        : makeScene<DZPolylineRenderer, DZPolygonRenderer, DZCircleRenderer, DZGroundOverlayRenderer>()) {}

  // The world's top-left tile of level z, 256 pixels wide, as the canvas
  // draws it.
  g::Image drawTopLeftTile(int z) const {
    // side is the tile in layer points, 256 / 2^z, and the zoom scale passed is 2^(z - 20), so
    // each pixel covers 2^(20 - z) map points.
    const double side = 256.0 / (1 << z);
    g::Context context(g::Size{256, 256}, 1);
    context.scaleCTM(256 / side, 256 / side);
    context.clipToRect(g::Rect{{0, 0}, {side, side}});
    for (const auto& drawable : drawables) {
      DZOverlayContainerView::renderOverlay(*drawable, context, 1 / std::pow(2.0, 20 - z));
    }
    return context.makeImage();
  }
};

// Counts opaque pure-blue rows, which belong to the polyline's stroke, and skips the black, green
// and magenta of the other shapes.
int blueRows(const g::Image& image, int column) {
  int rows = 0;
  for (int y = 0; y < 256; ++y) {
    const g::Color c = image.pixelColor(column, y);
    rows += (c.alpha > 0.5 && c.blue > 0.8 && c.red < 0.3 && c.green < 0.3) ? 1 : 0;
  }
  return rows;
}

TEST(DZOverlayViewTest, ViewsDrawAsRenderersAtEveryZoom) {
  const Scene renderers(false);
  const Scene views(true);
  for (const int z : {6, 7}) {
    SCOPED_TRACE(z);
    const g::Image expected = renderers.drawTopLeftTile(z);
    const g::Image drawn = views.drawTopLeftTile(z);
    const std::string name = "overlay_views_level_" + std::to_string(z) + ".png";
    ASSERT_TRUE(drawn.writePNG(::testing::TempDir() + name, nullptr));
    int differing = 0;
    for (int y = 0; y < 256; ++y) {
      // All 65,536 pixels must match exactly.
      for (int x = 0; x < 256; ++x) differing += drawn.pixelColor(x, y) == expected.pixelColor(x, y) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(blueRows(drawn, 40), 6) << "6 screen points wide at every zoom";
  }
  // Level 6: one pixel is 2^14 map points. Inside the polygon's hole
  // nothing; on its ring green; the ground overlay at its own alpha.
  const g::Image level6 = views.drawTopLeftTile(6);
  // (61, 61) x 2^14 is about 1e6, the middle of the hole; (40, 40) is about 0.66e6, in the ring's
  // green fill; (183, 183) is about 3e6, the ground overlay's centre.
  EXPECT_EQ(level6.pixelColor(61, 61).alpha, 0);
  EXPECT_GT(level6.pixelColor(40, 40).green, 0.9);
  const g::Color ground = level6.pixelColor(183, 183);
  EXPECT_NEAR(ground.alpha, 0.5, 0.02) << "the ground overlay's alpha is applied once";
}

TEST(DZOverlayViewTest, FrameIsTheBoundingRectAndRedrawsGoThroughTheCanvas) {
  const DZMapPoint points[] = {{1000, 2000}, {1300, 2150}};
  auto view = DZOverlayView::make<DZPolylineView>(DZPolyline::polylineWithPoints(points, 2));
  // A view's frame is its overlay's bounding rect in map points, and its local points start at the
  // frame's origin.
  EXPECT_EQ(view->frame(), (g::Rect{{1000, 2000}, {300, 150}}));
  EXPECT_EQ(view->pointForMapPoint({1000, 2000}), (g::Point{0, 0}));
  EXPECT_FALSE(view->respondsToDrawMapRect());

  RecordingTarget canvas;
  view->setRender(&canvas);
  // Once the view is attached, a style change asks the target to redraw the whole bounding rect,
  // exactly once.
  view->setAlpha(0.5);
  ASSERT_EQ(canvas.rects.size(), 1u);
  EXPECT_TRUE(DZMapRectEqualToRect(canvas.rects[0], DZMapRectMake(1000, 2000, 300, 150)));
  EXPECT_EQ(view->alpha(), 0.5);
  EXPECT_EQ(view->layer()->opacity(), 1) << "the view's own opacity is left alone";
  view->setNeedsDisplay();
  EXPECT_EQ(canvas.rects.size(), 2u);
  // canvas is destroyed before view when the scope ends, so the view is detached from it first.
  view->setRender(nullptr);
}

}  // namespace
}  // namespace courier::map
