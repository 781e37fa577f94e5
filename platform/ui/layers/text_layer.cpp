/*
 * Each setter stores one text property and marks the layer as needing display. drawInContext turns
 * those properties into one TextStyle and draws the string into the bounds. initWithLayer copies
 * them from another TextLayer on top of the base layer's state.
 */
#include "platform/ui/layers/text_layer.h"

#include "platform/graphics/context.h"

namespace platform::ui {

namespace g = platform::graphics;

void TextLayer::setString(std::string text) {
  string_ = std::move(text);
  setNeedsDisplay();
}
void TextLayer::setFont(g::Font font) {
  font_ = std::move(font);
  setNeedsDisplay();
}
// A size of zero or less keeps the current font but still marks the layer for display.
void TextLayer::setFontSize(double size) {
  if (size > 0) font_ = font_.withSize(size);
  setNeedsDisplay();
}
void TextLayer::setForegroundColor(const g::Color& color) {
  foregroundColor_ = color;
  setNeedsDisplay();
}
void TextLayer::setAlignmentMode(g::TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}
void TextLayer::setWrapped(bool wrapped) {
  wrapped_ = wrapped;
  setNeedsDisplay();
}
void TextLayer::setTruncatesTail(bool value) {
  truncatesTail_ = value;
  setNeedsDisplay();
}

void TextLayer::drawInContext(g::Context& context) {
  if (string_.empty()) return;
  g::TextStyle style;
  style.font = font_;
  style.color = foregroundColor_;
  style.alignment = alignment_;
  // While wrapping, truncatesTail is ignored. Otherwise the text is held to one line and its tail
  // is either truncated or clipped.
  if (wrapped_) {
    style.lineBreakMode = g::LineBreakMode::WordWrap;
  } else {
    style.lineBreakMode = truncatesTail_ ? g::LineBreakMode::TruncateTail : g::LineBreakMode::Clip;
    style.numberOfLines = 1;
  }
  g::drawText(context, string_, bounds(), style);
}

std::shared_ptr<Layer> TextLayer::makeLayerOfSameClass() const { return Layer::create<TextLayer>(); }

void TextLayer::initWithLayer(const Layer& other) {
  Layer::initWithLayer(other);
  // When other is not a TextLayer, only the base state is copied and this layer keeps its own text
  // properties.
  if (const auto* o = dynamic_cast<const TextLayer*>(&other)) {
    string_ = o->string_;
    font_ = o->font_;
    foregroundColor_ = o->foregroundColor_;
    alignment_ = o->alignment_;
    wrapped_ = o->wrapped_;
    truncatesTail_ = o->truncatesTail_;
  }
}

}  // namespace platform::ui
