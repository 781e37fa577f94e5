/*
 * Draws the text through the graphics text engine. Each setter marks the view for redraw, and
 * setText, setEnabled and setHighlighted skip that when nothing changes. textStyle merges the
 * colour rules with font, alignment, wrapping and shadow, and drawRect draws the whole bounds
 * through drawTextInRect. displayLayer replaces View's drawing only when the measured text is
 * taller than the bounds, drawing a taller picture so the extra lines show above and below.
 */
#include "platform/ui/content_views/label.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/context.h"

namespace platform::ui {

void Label::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
  setOpaque(false);
}

void Label::setText(std::string text) {
  if (text_ == text) return;
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(const graphics::Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void Label::setTextColor(graphics::Color color) {
  textColor_ = color;
  setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::optional<graphics::Color> color) {
  highlightedTextColor_ = color;
  setNeedsDisplay();
}

void Label::setTextAlignment(graphics::TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void Label::setLineBreakMode(graphics::LineBreakMode mode) {
  lineBreakMode_ = mode;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
  // Negative counts become 0, meaning no line limit.
  numberOfLines_ = std::max(0, lines);
  setNeedsDisplay();
}

void Label::setShadowColor(graphics::Color color) {
  shadowColor_ = color;
  setNeedsDisplay();
}

void Label::setShadowOffset(graphics::Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  setNeedsDisplay();
}

graphics::TextStyle Label::textStyle() const {
  graphics::TextStyle style;
  style.font = font_;
  style.color = textColor_;
  if (highlighted_ && highlightedTextColor_) style.color = *highlightedTextColor_;
  // Checked last, so a disabled label stays grey even while highlighted.
  if (!enabled_) style.color = kDisabledTextColor;
  style.alignment = alignment_;
  style.lineBreakMode = lineBreakMode_;
  style.numberOfLines = numberOfLines_;
  style.shadowColor = shadowColor_;
  style.shadowOffset = shadowOffset_;
  return style;
}

graphics::Rect Label::textRectForBounds(const graphics::Rect& bounds, int numberOfLines) const {
  if (text_.empty()) return {bounds.origin, {0, 0}};
  auto m = graphics::measureText(text_, font_, bounds.size, lineBreakMode_, numberOfLines);
  // The measured size is capped to the bounds, then placed: 60-wide text in 100-wide bounds at x 0
  // starts at 20 when centred and at 40 when right-aligned.
  double height = std::min(m.size.height, bounds.size.height);
  double width = std::min(m.size.width, bounds.size.width);
  double x = bounds.origin.x;
  if (alignment_ == graphics::TextAlignment::Center) x += (bounds.size.width - width) / 2;
  if (alignment_ == graphics::TextAlignment::Right) x += bounds.size.width - width;
  double y = bounds.origin.y + (bounds.size.height - height) / 2;
  return {{x, y}, {width, height}};
}

void Label::drawTextInRect(const graphics::Rect& rect, graphics::Context& context) {
  if (text_.empty()) return;
  // Lay out within the full width so that alignment is done by the text
  // engine, and centre the lines vertically (lines taller than the rect
  // overflow it evenly; displayLayer makes room for them).
  auto m = graphics::measureText(text_, font_, rect.size, lineBreakMode_, numberOfLines_);
  // The height is not capped here, so 40 points of text in a 20-point rect start 10 above it.
  const double top = rect.origin.y + (rect.size.height - m.size.height) / 2;
  graphics::Rect textRect{{rect.origin.x, top}, {rect.size.width, m.size.height}};
  graphics::drawText(context, text_, textRect, textStyle());
}

std::vector<graphics::TextLine> Label::textLines() const {
  // Laid out as drawTextInRect(bounds()) draws it.
  const graphics::Size size = bounds().size;
  const auto m = graphics::measureText(text_, font_, size, lineBreakMode_, numberOfLines_);
  // Lines are laid out within the measured height, matching the rect drawTextInRect passes to
  // drawText.
  return graphics::textLines(text_, font_, {size.width, m.size.height}, lineBreakMode_, numberOfLines_);
}

bool Label::displayLayer(Layer& layer) {
  if (&layer != this->layer().get()) return View::displayLayer(layer);
  const graphics::Rect b = bounds();
  double overflow = 0;
  // Empty text or a zero, negative or non-finite size leaves overflow at 0, so View draws as
  // usual.
  if (!text_.empty() && b.size.width > 0 && b.size.height >= 0 && std::isfinite(b.size.width) &&
      std::isfinite(b.size.height)) {
    const auto m = graphics::measureText(text_, font_, b.size, lineBreakMode_, numberOfLines_);
    // Half the excess, rounded up to whole points: 45 points of text in 20-point bounds give
    // ceil(12.5) = 13.
    overflow = std::max(0.0, std::ceil((m.size.height - b.size.height) / 2));
  }
  // Only a picture drawn to the bounds' size may be placed at its own size
  // (other content modes place it themselves).
  const bool drawnToSize = contentMode() == ContentMode::Redraw || contentMode() == ContentMode::ScaleToFill;
  const graphics::Size picture{b.size.width, b.size.height + 2 * overflow};
  const double scale = layer.contentsScale();
  // Falls back to View when nothing overflows, when the content mode places the picture itself, or
  // when the picture would pass 1e8 pixels at the layer's scale.
  if (overflow <= 0 || !drawnToSize || picture.width * picture.height * scale * scale > 1e8) {
    layer.setContentsGravity(contentsGravityFor(contentMode()));
    return View::displayLayer(layer);
  }
  graphics::Context context(picture, scale, false);
  // The shift leaves a band of `overflow` above the bounds, so text drawn at negative y still
  // lands in the picture.
  context.translateCTM(-b.origin.x, overflow - b.origin.y);
  graphics::pushCurrentContext(&context);
  drawRect(b, context);
  graphics::popCurrentContext();
  // Centred at its own size, the taller picture overhangs the bounds by
  // `overflow` above and below.
  layer.setContentsGravity(ContentsGravity::Center);
  layer.setContents(context.makeImage());
  return true;
}

graphics::Size Label::sizeThatFits(const graphics::Size& size) const {
  if (text_.empty()) return {0, 0};
  // Non-positive limits become 0, as a zero width means no limit.
  graphics::Size limit{size.width > 0 ? size.width : 0, size.height > 0 ? size.height : 0};
  auto m = graphics::measureText(text_, font_, limit, lineBreakMode_, numberOfLines_);
  return m.size;
}

void Label::drawRect(const graphics::Rect&, graphics::Context& context) {
  // The dirty rect is ignored; the whole bounds are redrawn.
  drawTextInRect(bounds(), context);
}

}  // namespace platform::ui
