// Internal to platform_ui: surfaces that layers draw their contents into,
// reused from frame to frame and between layers of one size, so that a
// redraw neither allocates nor faults in fresh pixels. A surface is free
// again once no layer (and no one else) holds an image of it.
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/graphics/surface.h"

namespace platform::ui::detail {

class SurfacePool {
 public:
  // Free surfaces beyond this many bytes are let go, least recently used first.
  static constexpr std::size_t kMaxFreeBytes = 16u << 20;

  struct Lease {
    graphics::Surface* surface = nullptr;
    bool fresh = false;  // never drawn: transparent already
  };
  // A free surface of `size` points at `scale`, or a new one.
  Lease acquire(graphics::Size size, double scale);
  // Lets go of every free surface.
  void trim();

 private:
  struct Entry {
    std::unique_ptr<graphics::Surface> surface;
    unsigned long lastUse = 0;
  };
  void evictBeyondLimit();

  std::vector<Entry> entries_;
  unsigned long uses_ = 0;
};

// The pool layers draw their contents into.
SurfacePool& contentsSurfaces();

}  // namespace platform::ui::detail
