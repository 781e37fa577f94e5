// A layer that fills its bounds with a linear gradient from startPoint to
// endPoint (unit coordinates of the bounds). Main thread only.
#pragma once

#include <vector>

#include "platform/graphics/gradient.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

class GradientLayer : public Layer {
 public:
  static std::shared_ptr<GradientLayer> layer() { return Layer::create<GradientLayer>(); }

  const std::vector<graphics::Color>& colors() const { return colors_; }
  void setColors(std::vector<graphics::Color> colors);
  // Fractions 0..1, one per colour; evenly spaced when empty.
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> locations);
  graphics::Point startPoint() const { return start_; }
  void setStartPoint(graphics::Point p);
  graphics::Point endPoint() const { return end_; }
  void setEndPoint(graphics::Point p);

  void drawInContext(graphics::Context& context) override;
  std::shared_ptr<Layer> makeLayerOfSameClass() const override;
  void initWithLayer(const Layer& other) override;

 private:
  std::vector<graphics::Color> colors_;
  std::vector<double> locations_;
  graphics::Point start_{0.5, 0};
  graphics::Point end_{0.5, 1};
};

}  // namespace platform::ui
