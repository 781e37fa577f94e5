// A layer that draws a string in one font size, colour and alignment,
// wrapping when asked. Main thread only.
#pragma once

#include <string>

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/layers/layer.h"

namespace platform::ui {

class TextLayer : public Layer {
 public:
  static std::shared_ptr<TextLayer> layer() { return Layer::create<TextLayer>(); }

  const std::string& string() const { return string_; }
  void setString(std::string text);
  const graphics::Font& font() const { return font_; }
  void setFont(graphics::Font font);
  // 36 points by default.
  double fontSize() const { return font_.pointSize(); }
  void setFontSize(double size);
  graphics::Color foregroundColor() const { return foregroundColor_; }
  void setForegroundColor(const graphics::Color& color);
  graphics::TextAlignment alignmentMode() const { return alignment_; }
  void setAlignmentMode(graphics::TextAlignment alignment);
  bool isWrapped() const { return wrapped_; }
  void setWrapped(bool wrapped);
  // Truncation for text that does not fit (when not wrapped).
  bool truncatesTail() const { return truncatesTail_; }
  void setTruncatesTail(bool value);

  void drawInContext(graphics::Context& context) override;
  std::shared_ptr<Layer> makeLayerOfSameClass() const override;
  void initWithLayer(const Layer& other) override;

 private:
  std::string string_;
  graphics::Font font_ = graphics::Font::systemFont(36);
  graphics::Color foregroundColor_ = graphics::kWhiteColor;
  graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
  bool wrapped_ = false;
  bool truncatesTail_ = false;
};

}  // namespace platform::ui
