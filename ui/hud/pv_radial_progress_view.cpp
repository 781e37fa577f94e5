/*
 * Draws the radial progress ring in the layer's own context. A clip set to the area between two
 * ellipses confines every fill and stroke to the ring. The faint track fills the whole ring. A
 * wedge from the centre, sized by the clamped progress, fills part of the ring white. The outer
 * and inner edges are stroked last.
 */
#include "ui/hud/pv_radial_progress_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/views/screen.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace ui = platform::ui;

void PVRadialProgressLayer::drawInContext(g::Context& context) {
  const double pixel = 1.0 / ui::Screen::mainScreen().scale();
  const g::Rect outer = g::inset(g::integral(bounds()), 1.0, 1.0);
  const g::Rect circle = g::inset(outer, pixel, pixel);
  const g::Point center = g::center(circle);
  // midX and midY are coordinates, not half-sizes. For bounds of 40 by 40 at scale 2, outer is
  // (1,1,38,38), circle is (1.5,1.5,37,37) and radius is 20 plus 0.5, which is 20.5.
  double radius = std::trunc(std::min(g::midX(circle), g::midY(circle)));
  if (contentsScale() > 1.0) radius += 0.5;
  // The hole is inset from outer by a fifth of the circle's size. In the example above that is
  // 7.4, giving (8.4,8.4,23.2,23.2).
  const g::Rect hole = g::inset(outer, circle.size.width / 5, circle.size.height / 5);

  const g::Color track = g::whiteColor(1.0, 0.2);
  const g::Color fill = g::kWhiteColor;
  const g::Color edge = g::whiteColor(1.0, 0.5);

  context.saveGState();
  g::Path ring;
  ring.addEllipse(circle);
  ring.addEllipse(hole);
  // The even-odd rule leaves only the band between the two ellipses drawable, so the wedge shows
  // only inside the ring.
  context.clipToPath(ring, g::FillRule::EvenOdd);
  context.setFillColor(track);
  context.fillRect(circle);

  // Clamping covers values stored outside 0 to 1. A progress of 0 draws the track only.
  const double fraction = std::clamp(progress(), 0.0, 1.0);
  if (fraction > 0) {
    // The wedge starts at 12 o'clock. A progress of 0.25 ends it at angle 0, a quarter turn on.
    const double start = -std::numbers::pi / 2;
    g::Path wedge;
    wedge.moveTo(center);
    wedge.addArc(center, radius, start, start + 2 * std::numbers::pi * fraction, true);
    wedge.close();
    context.setFillColor(fill);
    context.fillPath(wedge);
  }

  context.setStrokeColor(edge);
  context.strokeEllipse(circle);
  context.strokeEllipse(hole);
  context.restoreGState();
}

std::shared_ptr<ui::Layer> PVRadialProgressLayer::makeLayerOfSameClass() const {
  // Copies of this layer must be of the same class so that they draw the ring too.
  return ui::Layer::create<PVRadialProgressLayer>();
}

g::Size PVRadialProgressView::sizeThatFitsSize(g::Size size, g::Size) { return size; }

}  // namespace courier::hud
