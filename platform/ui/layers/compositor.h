// Internal to platform_ui: draws layer trees into a drawing context.
// Main thread only.
#pragma once

#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {
class Layer;
enum class ContentsGravity;
}

namespace platform::ui::detail {

struct RenderOptions {
  bool presentation = true;     // use the values on screen now
  bool sortByZPosition = true;  // order siblings by z position, then by order
  bool ownGeometry = true;      // apply the root's own position and transform
};

void renderLayer(const Layer& layer, graphics::Context& context, const RenderOptions& options);

// Whether drawing `layer` next into `context` (with `options`) would paint
// its opaque background over every pixel the clip lets through, hiding what
// was drawn there before.
bool paintsOverClip(const Layer& layer, const graphics::Context& context, const RenderOptions& options);

// The layer in its own coordinates with model values, siblings in order.
void renderModelLayer(const Layer& layer, graphics::Context& context);

// Where a contents image of `image` lands within `bounds`.
graphics::Rect contentsRect(const graphics::Image& image, const graphics::Rect& bounds, ContentsGravity gravity);

// Whether the layer's drawing depends on a property that animates now, so
// that the presentation copy must draw itself for this frame.
bool drawsAnimatedContent(const Layer& model);

// The main screen's scale (pixels per point), kept here because the layers
// draw at it (a transition's snapshot at no less); Screen::scale() reads it
// and Screen::setScale() sets it. 2 until the screen changes it.
double screenScale();
void setScreenScale(double scale);

// Siblings in the order they are painted.
std::vector<const Layer*> paintOrder(const Layer& model, bool sortByZPosition);

}  // namespace platform::ui::detail
