/*
 * A text field whose text, editing and placeholder rectangles start at a left offset. The offset
 * is the inset alone, or the inset plus an icon's width when an image name is given at
 * construction. initWithFrame sets the offset and adds the icon, and the rect overrides only read
 * it. The placeholder is drawn in grey in a 16-point system font.
 */
#include "app/rv_text_field.h"

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"

namespace courier::app {

namespace g = platform::graphics;

namespace {
constexpr double kInset = 15;
constexpr double kPlaceholderHeight = 15;
constexpr g::Color kPlaceholderGrey{162.0 / 255, 162.0 / 255, 162.0 / 255, 1};
}  // namespace

std::shared_ptr<RVTextField> RVTextField::withFrame(const g::Rect& frame, std::optional<std::string> flag) {
  return View::create<RVTextField>(frame, std::move(flag));
}

void RVTextField::initWithFrame(const g::Rect& frame) {
  platform::ui::TextField::initWithFrame(frame);
  xOffset_ = kInset;
  if (flag_ && !flag_->empty()) {
    // The icon is square and 5 points short of the field's height at top and bottom: a 44-high
    // frame gives a 34-point icon at x 15, so text starts at 49.
    const double side = frame.size.height - 10;
    imageFlag_ = View::create<platform::ui::ImageView>({{kInset, 5}, {side, side}});
    imageFlag_->setBackgroundColor(g::kClearColor);
    imageFlag_->setImage(g::Image::named(*flag_));
    addSubview(imageFlag_);
    xOffset_ = static_cast<float>(kInset + side);
  }
}

g::Rect RVTextField::textRectForBounds(const g::Rect& bounds) const {
  // The inset is left on the right side too: a 320-wide field with offset 15 gives a 290-wide
  // rectangle.
  return {{xOffset_, 0}, {bounds.size.width - (xOffset_ + kInset), bounds.size.height}};
}

g::Rect RVTextField::editingRectForBounds(const g::Rect& bounds) const { return textRectForBounds(bounds); }

g::Rect RVTextField::placeholderRectForBounds(const g::Rect& bounds) const {
  // The placeholder keeps the text's left edge and width but is a fixed 15 points tall.
  return {{xOffset_, 0}, {bounds.size.width - (xOffset_ + kInset), kPlaceholderHeight}};
}

void RVTextField::drawPlaceholderInRect(const g::Rect& rect, g::Context& context) {
  if (placeholder().empty()) return;
  g::TextStyle style;
  style.font = g::Font::systemFont(16);
  style.color = kPlaceholderGrey;
  g::drawText(context, placeholder(), rect, style);
}

}  // namespace courier::app
