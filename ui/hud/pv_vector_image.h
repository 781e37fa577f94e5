// The HUD's completion images (check mark and cross), drawn at any size
// from polygons given as point strings in a 512 x 512 design space.
// Class operations only; main thread (they use the thread's current
// drawing context).
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

namespace courier::hud {

enum class PVVectorShapeType : long {
  CheckMark = 0,
  Cross = 1,
};

class PVVectorImage {
 public:
  PVVectorImage() = delete;

  // A transparent square image (the larger side of `size`) at the main
  // screen's scale with the shape filled in `fillColor`; an unknown type
  // gives the empty transparent image of that size.
  static platform::graphics::Image vectorImageShapeOfType(PVVectorShapeType type,
                                                          platform::graphics::Size size,
                                                          platform::graphics::Color fillColor);
  // Fills the shape scaled to `size` into the current context (none: no-op).
  static void drawShapeOfType(PVVectorShapeType type, platform::graphics::Size size,
                              platform::graphics::Color fillColor);
  // The shape's point string; empty for an unknown type.
  static std::optional<std::string> vectorPointStringForShapeType(PVVectorShapeType type);
  static std::string checkMarkVectorString();
  static std::string xMarkVectorString();
};

}  // namespace courier::hud
