// A determinate progress ring: a faint track with a white wedge from 12
// o'clock clockwise for the progress. Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"
#include "ui/hud/pv_progress_layer.h"
#include "ui/hud/pv_progress_view.h"

namespace courier::hud {

class PVRadialProgressLayer : public PVProgressLayer {
 public:
  void drawInContext(platform::graphics::Context& context) override;
  std::shared_ptr<platform::ui::Layer> makeLayerOfSameClass() const override;
};

class PVRadialProgressView : public platform::ui::View, public PVProgressView {
 public:
  void initWithFrame(const platform::graphics::Rect& frame) override;
  std::shared_ptr<platform::ui::Layer> makeLayer() override;
  // The layer draws itself; the view has nothing to add.
  bool displayLayer(platform::ui::Layer& layer) override;

  void setProgress(double progress, bool animated) override;
  void setProgress(double progress, bool animated, Completion completion) override;
  double progress() const override;
  void setProgress(double progress) override;

  // The ring takes the size it is offered.
  static platform::graphics::Size sizeThatFitsSize(platform::graphics::Size size,
                                                   platform::graphics::Size maximumAvailableSize);

  PVRadialProgressLayer& progressLayer() const;
};

}  // namespace courier::hud
