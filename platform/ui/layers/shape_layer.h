// A layer that draws a path: fill and stroke colours, line width, caps and
// joins, and the stroked part of the path (strokeStart..strokeEnd, both
// animatable by key). The path animates by key "path": point by point
// between paths of the same elements. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> layer() { return Layer::create<ShapeLayer>(); }

  const std::optional<graphics::Path>& path() const { return path_; }
  void setPath(std::optional<graphics::Path> path);
  // Clear means no fill. Opaque black by default.
  graphics::Color fillColor() const { return fillColor_; }
  void setFillColor(const graphics::Color& color);
  graphics::FillRule fillRule() const { return fillRule_; }
  void setFillRule(graphics::FillRule rule);
  // Clear (the default) means no stroke.
  graphics::Color strokeColor() const { return strokeColor_; }
  void setStrokeColor(const graphics::Color& color);
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width);
  graphics::LineCap lineCap() const { return lineCap_; }
  void setLineCap(graphics::LineCap cap);
  graphics::LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(graphics::LineJoin join);
  const std::vector<double>& lineDashPattern() const { return lineDash_; }
  void setLineDashPattern(std::vector<double> pattern);
  // Fractions of the path's length; keys "strokeStart" and "strokeEnd".
  double strokeStart() const { return strokeStart_; }
  void setStrokeStart(double value);
  double strokeEnd() const { return strokeEnd_; }
  void setStrokeEnd(double value);

  void drawInContext(graphics::Context& context) override;
  bool needsDisplayForKey(const std::string& key) const override;
  AnimatableValue valueForKey(const std::string& key) const override;
  std::shared_ptr<Layer> makeLayerOfSameClass() const override;
  void initWithLayer(const Layer& other) override;

 protected:
  bool setValueForKeyRaw(const std::string& key, const AnimatableValue& value) override;

 private:
  std::optional<graphics::Path> path_;
  graphics::Color fillColor_ = graphics::kBlackColor;
  graphics::FillRule fillRule_ = graphics::FillRule::NonZero;
  graphics::Color strokeColor_ = graphics::kClearColor;
  double lineWidth_ = 1;
  graphics::LineCap lineCap_ = graphics::LineCap::Butt;
  graphics::LineJoin lineJoin_ = graphics::LineJoin::Miter;
  std::vector<double> lineDash_;
  double strokeStart_ = 0;
  double strokeEnd_ = 1;
};

}  // namespace platform::ui
