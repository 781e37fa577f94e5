/*
 * Draws the full-window dimming layer in one of two ways, chosen by overlayMode_ each time the
 * view is drawn: a radial gradient centred in the view, or a flat tint over the whole rectangle.
 * Any other mode draws nothing. gradient_ holds colours derived from overlayColor_, so
 * setOverlayColor rebuilds it before asking for a redraw. A mode change only asks for a redraw,
 * because both drawing paths read their state when the view is drawn.
 */
#include "ui/hud/pv_progress_hud_overlay_view.h"

#include "platform/graphics/context.h"

namespace courier::hud {

namespace g = platform::graphics;

namespace {
// Clear radius around the centre, and how far out (in heights) the
// gradient reaches its darkest.
constexpr double kClearRadius = 50.0;
constexpr float kGradientReach = 0.66f;
constexpr double kTintAlpha = 0.3;
}  // namespace

std::shared_ptr<PVProgressHUDOverlayView> PVProgressHUDOverlayView::create(const g::Rect& frame,
                                                                           PVProgressHUDOverlayMode mode) {
  // The mode is assigned after the view is made, because initWithFrame itself sets RadialGradient.
  auto view = View::create<PVProgressHUDOverlayView>(frame);
  view->overlayMode_ = mode;
  return view;
}

void PVProgressHUDOverlayView::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  overlayMode_ = PVProgressHUDOverlayMode::RadialGradient;
  overlayColor_ = g::Color{0, 0, 0, 0};
  // The view is not opaque, so the parts of the gradient with low alpha let the windows below show
  // through.
  setOpaque(false);
  // The gradient is built here so that a radial draw works before any colour has been set.
  buildGradient();
}

void PVProgressHUDOverlayView::setOverlayMode(PVProgressHUDOverlayMode mode) {
  if (mode != overlayMode_) overlayMode_ = mode;
  // A redraw is requested even when the mode is unchanged.
  setNeedsDisplay();
}

void PVProgressHUDOverlayView::setOverlayColor(g::Color color) {
  overlayColor_ = color;
  buildGradient();
  setNeedsDisplay();
}

void PVProgressHUDOverlayView::buildGradient() {
  // withAlpha supplies each stop's alpha, so these three values apply whatever alpha the set
  // colour has.
  gradient_.stops = {{0.0, g::withAlpha(overlayColor_, 0.0)},
                     {0.5, g::withAlpha(overlayColor_, static_cast<double>(0.4f))},
                     {1.0, g::withAlpha(overlayColor_, 0.5)}};
}

void PVProgressHUDOverlayView::drawRect(const g::Rect& rect, g::Context& context) {
  // The base drawing is empty, and calling it would mark this class as one
  // that draws nothing.
  if (overlayMode_ == PVProgressHUDOverlayMode::LinearTint) {
    drawLinearOverlayInRect(rect, context);
  } else if (overlayMode_ == PVProgressHUDOverlayMode::RadialGradient) {
    drawRadialGradientInRect(rect, context);
  }
}

void PVProgressHUDOverlayView::drawRadialGradientInRect(const g::Rect& rect, g::Context& context) {
  context.saveGState();
  const g::Point c = g::center(rect);
  // For example, a view 600 high gets an end radius of about 396 points, measured from the centre.
  const double endRadius = static_cast<double>(kGradientReach * static_cast<float>(rect.size.height));
  // Both extend flags fill the area inside the 50-point clear radius with the first stop and the
  // area beyond the end radius with the last stop, so the corners get alpha 0.5.
  context.drawRadialGradient(gradient_, c, kClearRadius, c, endRadius,
                             g::kGradientDrawsBeforeStart | g::kGradientDrawsAfterEnd);
  context.restoreGState();
}

void PVProgressHUDOverlayView::drawLinearOverlayInRect(const g::Rect& rect, g::Context& context) {
  context.saveGState();
  // The tint alpha of 0.3 is used in place of the colour's own alpha.
  context.setFillColor(g::withAlpha(overlayColor_, kTintAlpha));
  context.fillRect(rect);
  context.restoreGState();
}

}  // namespace courier::hud
