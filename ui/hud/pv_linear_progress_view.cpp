/*
 * Draws the linear bar on its layer and sizes its view: a 2-point white rounded outline inset 1
 * point from the bounds, around a fill inset 3 more points whose width follows the progress
 * clamped to 0–1.
 */
#include "ui/hud/pv_linear_progress_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
// Height to width of the bar: 11:140.
constexpr double kBarAspect = 0.07857143;
}  // namespace

void PVLinearProgressLayer::drawInContext(g::Context& context) {
  const g::Rect outer = g::inset(bounds(), 1.0, 1.0);
  const double outerRadius = std::round(outer.size.height * 0.5);
  context.saveGState();
  context.setShouldAntialias(true);
  context.setStrokeColor(g::kWhiteColor);
  context.setFillColor(g::kWhiteColor);
  context.setLineWidth(2.0);
  context.strokePath(g::Path::roundedRect(outer, outerRadius));

  const g::Rect inner = g::inset(outer, 3.0, 3.0);
  const double radius = inner.size.height * 0.5;
  const double fraction = std::clamp(progress(), 0.0, 1.0);
  // The fill never narrows below one full rounded cap, so progress 0 still shows a dot: inner
  // 100×6 at 0.02 gives max(2, 6) = 6.
  const double fillWidth = std::max(inner.size.width * fraction, 2 * radius);
  context.fillPath(g::Path::roundedRect(
      g::makeRect(inner.origin.x, inner.origin.y, fillWidth, inner.size.height), radius));
  context.restoreGState();
}

std::shared_ptr<ui::Layer> PVLinearProgressLayer::makeLayerOfSameClass() const {
  return ui::Layer::create<PVLinearProgressLayer>();
}

g::Size PVLinearProgressView::sizeThatFitsSize(g::Size, g::Size maximum) {
  const double height = std::round(maximum.width * kBarAspect);
  // E.g. maximum 140×8: height round(11.0) = 11 exceeds 8, so the width becomes round(8 / ratio) =
  // 102.
  if (height > maximum.height) {
    // Keep the ratio from the maximum height rather than stretch the bar.
    return {std::round(maximum.height / kBarAspect), maximum.height};
  }
  return {maximum.width, height};
}

}  // namespace courier::hud
