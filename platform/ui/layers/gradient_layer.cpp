/*
 * Fills the layer's bounds with a linear gradient. Each setter stores its value and calls
 * setNeedsDisplay, so the next display pass redraws through drawInContext. initWithLayer carries
 * the four gradient values into copies made by makeLayerOfSameClass.
 */
#include "platform/ui/layers/gradient_layer.h"

#include "platform/graphics/context.h"

namespace platform::ui {

namespace g = platform::graphics;

void GradientLayer::setColors(std::vector<g::Color> colors) {
  colors_ = std::move(colors);
  setNeedsDisplay();
}
void GradientLayer::setLocations(std::vector<double> locations) {
  locations_ = std::move(locations);
  setNeedsDisplay();
}
void GradientLayer::setStartPoint(g::Point p) {
  start_ = p;
  setNeedsDisplay();
}
void GradientLayer::setEndPoint(g::Point p) {
  end_ = p;
  setNeedsDisplay();
}

void GradientLayer::drawInContext(g::Context& context) {
  if (colors_.empty()) return;
  g::Gradient gradient;
  // Locations are used only when there is exactly one per colour; any other count, such as two
  // locations for three colours, falls back to even spacing.
  if (locations_.size() == colors_.size()) {
    for (std::size_t i = 0; i < colors_.size(); ++i) gradient.stops.push_back({locations_[i], colors_[i]});
  } else {
    gradient = g::Gradient::evenlySpaced(colors_);
  }
  const g::Rect b = bounds();
  context.saveGState();
  context.clipToRect(b);
  // Unit points map onto the bounds: startPoint (0.5, 0) on bounds (0, 0, 100, 40) becomes (50,
  // 0).
  context.drawLinearGradient(gradient,
                             {b.origin.x + start_.x * b.size.width, b.origin.y + start_.y * b.size.height},
                             {b.origin.x + end_.x * b.size.width, b.origin.y + end_.y * b.size.height});
  context.restoreGState();
}

std::shared_ptr<Layer> GradientLayer::makeLayerOfSameClass() const { return Layer::create<GradientLayer>(); }

void GradientLayer::initWithLayer(const Layer& other) {
  Layer::initWithLayer(other);
  if (const auto* o = dynamic_cast<const GradientLayer*>(&other)) {
    colors_ = o->colors_;
    locations_ = o->locations_;
    start_ = o->start_;
    end_ = o->end_;
  }
}

}  // namespace platform::ui
