// The part both determinate progress views share: a view whose layer, a
// LayerT, holds the progress and draws it, so every call lands on the layer.
// Main thread only.
#pragma once

#include <memory>
#include <utility>

#include "platform/graphics/geometry.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/view.h"
#include "ui/hud/pv_progress_view.h"
#include "ui/hud/pv_progress_view_support.h"

namespace courier::hud {

template <class LayerT>
class PVLayerProgressView : public platform::ui::View, public PVProgressView {
 public:
  void initWithFrame(const platform::graphics::Rect& frame) override {
    View::initWithFrame(frame);
    detail::setUpProgressView(*this);
  }
  std::shared_ptr<platform::ui::Layer> makeLayer() override {
    return platform::ui::Layer::create<LayerT>();
  }
  // The layer draws itself; the view has nothing to add.
  bool displayLayer(platform::ui::Layer&) override { return false; }

  void setProgress(double progress, bool animated) override { setProgress(progress, animated, {}); }
  void setProgress(double progress, bool animated, Completion completion) override {
    detail::setLayerProgress(progressLayer(), progress, animated, std::move(completion));
  }
  double progress() const override { return progressLayer().progress(); }
  void setProgress(double progress) override { setProgress(progress, false); }

  LayerT& progressLayer() const { return static_cast<LayerT&>(*layer()); }
};

}  // namespace courier::hud
