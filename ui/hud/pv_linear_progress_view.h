// A determinate progress bar: a white rounded frame with a rounded fill
// growing from the left. Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/geometry.h"
#include "ui/hud/pv_layer_progress_view.h"
#include "ui/hud/pv_progress_layer.h"

namespace courier::hud {

class PVLinearProgressLayer : public PVProgressLayer {
 public:
  void drawInContext(platform::graphics::Context& context) override;
  std::shared_ptr<platform::ui::Layer> makeLayerOfSameClass() const override;
};

class PVLinearProgressView : public PVLayerProgressView<PVLinearProgressLayer> {
 public:
  // The whole maximum width at the bar's 11:140 height ratio; when that is
  // taller than the maximum height, the maximum height at the same ratio.
  static platform::graphics::Size sizeThatFitsSize(platform::graphics::Size size,
                                                   platform::graphics::Size maximumAvailableSize);
};

}  // namespace courier::hud
