// Pictures of short pieces of page text (a Chinese character, a word) kept
// for drawing: litehtml draws a page a character or a word at a time, and
// laying each out anew through the text stack on every scroll step costs
// more than a frame. Main thread only (pages are drawn there).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"

namespace platform::ui {

class WebTextImages {
 public:
  // Longer texts are drawn directly, not kept.
  static constexpr std::size_t kMaximumKeptBytes = 24;

  static WebTextImages& shared();
  // The text drawn in `font` and `color` at `scale` pixels per point, its
  // top-left at the picture's top-left; null for text too long to keep.
  graphics::Image imageFor(std::string_view text, const graphics::Font& font, graphics::Color color, double scale);

 private:
  std::unordered_map<std::string, graphics::Image> images_;
};

}  // namespace platform::ui
