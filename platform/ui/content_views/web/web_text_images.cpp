/*
 * Keeps a process-wide cache of text drawn into pictures, least recently drawn first to go, keyed
 * by font name, size, colour, scale and text. A hit moves its entry to the list's front; a miss
 * draws the picture, evicts from the back until it fits the byte budget, then adds it at the
 * front.
 */
#include "platform/ui/content_views/web/web_text_images.h"

#include <cmath>

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"

namespace platform::ui {

WebTextImages& WebTextImages::shared() {
  // Never deleted, so it is not destroyed at program exit.
  static WebTextImages* images = new WebTextImages();
  return *images;
}

graphics::Image WebTextImages::imageFor(std::string_view text, const graphics::Font& font, graphics::Color color,
                                        double scale) {
  if (text.size() > kMaximumKeptBytes) return {};
  // Asked for every character drawn: the numbers go in as their bytes.
  const double numbers[] = {font.pointSize(), color.red, color.green, color.blue, color.alpha, scale};
  std::string key = font.fontName();
  key += '\x1f';
  key.append(reinterpret_cast<const char*>(numbers), sizeof(numbers));
  key += text;
  if (auto it = index_.find(key); it != index_.end()) {
    kept_.splice(kept_.begin(), kept_, it->second);
    return it->second->image;
  }
  const graphics::Size size = graphics::textSize(text, font);
  // A little room on the right for glyphs that overhang their advance.
  const graphics::Size pictureSize{std::ceil(size.width) + std::ceil(font.pointSize() / 4), std::ceil(size.height)};
  const double pixels = std::ceil(pictureSize.width * scale) * std::ceil(pictureSize.height * scale);
  // Written negated so that a NaN pixel count is refused too.
  if (!(pixels * 4 <= static_cast<double>(kMaximumPictureBytes))) return {};
  graphics::Context context(pictureSize, scale);
  graphics::drawText(context, text, graphics::Point{0, 0}, font, color);
  graphics::Image image = context.makeImage();
  const std::size_t bytes = static_cast<std::size_t>(pixels) * 4;
  while (!kept_.empty() && keptBytes_ + bytes > kBudgetBytes) {
    keptBytes_ -= kept_.back().bytes;
    // The index entry goes before its node does: its key is a view into that node's string.
    index_.erase(kept_.back().key);
    kept_.pop_back();
  }
  kept_.push_front({std::move(key), image, bytes});
  // The key was moved into the list node first; the index views that node's string, which stays in
  // place while the node lives.
  index_.emplace(kept_.front().key, kept_.begin());
  keptBytes_ += bytes;
  return image;
}

}  // namespace platform::ui
