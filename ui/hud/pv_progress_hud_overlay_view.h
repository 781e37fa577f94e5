// The full-window dimming layer under the HUD box: a radial gradient (clear
// within 50 points of the centre, darkening outwards), a flat tint, or
// nothing. The HUD fades it in and out through its alpha. Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/color.h"
#include "platform/graphics/gradient.h"
#include "platform/ui/views/view.h"
#include "ui/hud/pv_progress_hud_types.h"

namespace courier::hud {

class PVProgressHUDOverlayView : public platform::ui::View {
 public:
  // With RadialGradient.
  void initWithFrame(const platform::graphics::Rect& frame) override;
  static std::shared_ptr<PVProgressHUDOverlayView> create(
      const platform::graphics::Rect& frame = {},
      PVProgressHUDOverlayMode mode = PVProgressHUDOverlayMode::RadialGradient);

  PVProgressHUDOverlayMode overlayMode() const { return overlayMode_; }
  // Always marks the view for redrawing.
  void setOverlayMode(PVProgressHUDOverlayMode mode);
  // Black with alpha 0 at first; a new colour rebuilds the gradient.
  platform::graphics::Color overlayColor() const { return overlayColor_; }
  void setOverlayColor(platform::graphics::Color color);
  // The radial gradient: the overlay colour at alpha 0.0, 0.4 and 0.5 at
  // locations 0.0, 0.5 and 1.0.
  const platform::graphics::Gradient& gradient() const { return gradient_; }

  void drawRect(const platform::graphics::Rect& rect, platform::graphics::Context& context) override;

 private:
  void buildGradient();
  void drawRadialGradientInRect(const platform::graphics::Rect& rect, platform::graphics::Context& context);
  void drawLinearOverlayInRect(const platform::graphics::Rect& rect, platform::graphics::Context& context);

  PVProgressHUDOverlayMode overlayMode_ = PVProgressHUDOverlayMode::RadialGradient;
  platform::graphics::Color overlayColor_ = platform::graphics::kClearColor;
  platform::graphics::Gradient gradient_;
};

}  // namespace courier::hud
