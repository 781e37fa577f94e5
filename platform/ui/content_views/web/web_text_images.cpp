#include "platform/ui/content_views/web/web_text_images.h"

#include <cmath>

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"

namespace platform::ui {

namespace {
// Pictures kept before the table starts afresh: a page's characters in a
// few sizes and colours.
constexpr std::size_t kMaximumKeptImages = 6000;
}  // namespace

WebTextImages& WebTextImages::shared() {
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
  if (auto it = images_.find(key); it != images_.end()) return it->second;
  const graphics::Size size = graphics::textSize(text, font);
  // A little room on the right for glyphs that overhang their advance.
  graphics::Context context({std::ceil(size.width) + std::ceil(font.pointSize() / 4), std::ceil(size.height)}, scale);
  graphics::drawText(context, text, graphics::Point{0, 0}, font, color);
  graphics::Image image = context.makeImage();
  if (images_.size() >= kMaximumKeptImages) images_.clear();
  images_.emplace(std::move(key), image);
  return image;
}

}  // namespace platform::ui
