// Internal to platform_ui: draws layer trees into a drawing context.
// Main thread only.
#pragma once

namespace platform::graphics {
class Context;
}

namespace platform::ui {
class Layer;
}

namespace platform::ui::detail {

struct RenderOptions {
  bool presentation = true;     // use the values on screen now
  bool sortByZPosition = true;  // order siblings by z position, then by order
  bool ownGeometry = true;      // apply the root's own position and transform
};

void renderLayer(const Layer& layer, graphics::Context& context, const RenderOptions& options);

// The layer in its own coordinates with model values, siblings in order.
void renderModelLayer(const Layer& layer, graphics::Context& context);

}  // namespace platform::ui::detail
