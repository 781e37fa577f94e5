// Pictures of short pieces of page text (a Chinese character, a word) kept
// for drawing: litehtml draws a page a character or a word at a time, and
// laying each out anew through the text stack on every scroll step costs
// more than a frame. The pictures kept are bounded in bytes, the least
// recently drawn let go first; text too long or too large for a picture of
// modest size is drawn directly. Main thread only (pages are drawn there).
#pragma once

#include <cstddef>
#include <list>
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
  // A picture larger than this is not made: its text is drawn directly.
  static constexpr std::size_t kMaximumPictureBytes = 256 * 1024;
  // All pictures kept: a page's characters in a few sizes and colours.
  static constexpr std::size_t kBudgetBytes = 24 * 1024 * 1024;

  static WebTextImages& shared();
  // The text drawn in `font` and `color` at `scale` pixels per point, its
  // top-left at the picture's top-left; null for text too long or too large
  // to keep.
  graphics::Image imageFor(std::string_view text, const graphics::Font& font, graphics::Color color, double scale);
  // The bytes of the pictures kept.
  std::size_t keptBytes() const { return keptBytes_; }

 private:
  struct Kept {
    std::string key;
    graphics::Image image;
    std::size_t bytes = 0;
  };
  // Most recently drawn first.
  std::list<Kept> kept_;
  std::unordered_map<std::string_view, std::list<Kept>::iterator> index_;
  std::size_t keptBytes_ = 0;
};

}  // namespace platform::ui
