// A determinate progress ring: a faint track with a white wedge from 12
// o'clock clockwise for the progress. Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/geometry.h"
#include "ui/hud/pv_layer_progress_view.h"
#include "ui/hud/pv_progress_layer.h"

namespace courier::hud {

class PVRadialProgressLayer : public PVProgressLayer {
 public:
  void drawInContext(platform::graphics::Context& context) override;
  std::shared_ptr<platform::ui::Layer> makeLayerOfSameClass() const override;
};

class PVRadialProgressView : public PVLayerProgressView<PVRadialProgressLayer> {
 public:
  // The ring takes the size it is offered.
  static platform::graphics::Size sizeThatFitsSize(platform::graphics::Size size,
                                                   platform::graphics::Size maximumAvailableSize);
};

}  // namespace courier::hud
