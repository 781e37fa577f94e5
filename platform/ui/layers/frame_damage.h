// Internal to platform_ui: which parts of the screen a new frame must
// repaint. Each frame, every painted layer leaves a fingerprint of all its
// pixels depend on (its presentation values, place on screen, paint order,
// contents picture) and the screen area they can reach; areas whose
// fingerprints changed, appeared or vanished since the last frame are the
// damage. Layers whose effects reach beyond their own pixels (shadows,
// masks, transitions) count as one unit with everything under them.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/graphics/geometry.h"

namespace platform::ui {
class Layer;
}

namespace platform::ui::detail {

// Rectangles in device pixels, whole numbers.
using DamageList = std::vector<graphics::Rect>;

class FrameDamage {
 public:
  // Records the frame painting `roots` (lowest first, in screen points) on
  // a screen of `screenPixels` at `scale` pixels per point, and returns
  // what differs from the frame recorded before, merged into a few
  // rectangles within the screen. After reset() everything is damage.
  DamageList update(const std::vector<const Layer*>& roots, graphics::Size screenPixels, double scale);
  void reset();

  struct Painted {
    std::uint64_t fingerprint = 0;
    graphics::Rect area;  // device pixels
    // Of a layer recorded on its own: the fingerprint without its contents
    // picture, and that picture's serial...
    std::uint64_t withoutContents = 0;
    unsigned long contentsSerial = 0;
    // ...and, when only the picture changed since the last frame and the
    // layer knows where, those places (device pixels).
    bool partial = false;
    std::vector<graphics::Rect> changed;
  };

 private:
  std::unordered_map<const Layer*, Painted> last_;
  bool valid_ = false;
  std::uint64_t frame_ = 0;
};

// Joins rectangles that overlap or touch; beyond a few dozen, those whose
// union wastes least.
DamageList mergeDamage(DamageList rects);

}  // namespace platform::ui::detail
