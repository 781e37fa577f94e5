#include "platform/ui/controls/text_field.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/graphics/context.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {

namespace {

constexpr graphics::Color kPlaceholderGray{0.7, 0.7, 0.72, 1};
constexpr graphics::Color kBorderGray{0.8, 0.8, 0.8, 1};
constexpr double kClearButtonSize = 19;
constexpr double kSideViewGap = 0;

// The secure look: one bullet per character typed.
std::string bullets(const std::string& text) {
  std::string out;
  std::size_t n = base::utf16Length(text);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

}  // namespace

void TextField::initWithFrame(const graphics::Rect& frame) {
  Control::initWithFrame(frame);
  setOpaque(false);
  setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
}

void TextField::setText(std::string text) {
  assertMainThread();
  text_ = std::move(text);
  setNeedsDisplay();
  setNeedsLayout();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}

void TextField::setFont(const graphics::Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void TextField::setTextColor(graphics::Color color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTextAlignment(graphics::TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  if (style == TextBorderStyle::RoundedRect) {
    layer()->setCornerRadius(5);
    layer()->setBorderWidth(0.5);
    layer()->setBorderColor(kBorderGray);
    if (!backgroundColor()) setBackgroundColor(graphics::kWhiteColor);
  } else if (style == TextBorderStyle::Line || style == TextBorderStyle::Bezel) {
    layer()->setCornerRadius(0);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(graphics::kBlackColor);
  } else {
    layer()->setCornerRadius(0);
    layer()->setBorderWidth(0);
  }
  setNeedsDisplay();
  setNeedsLayout();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
  clearButtonMode_ = mode;
  setNeedsLayout();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftViewMode_ = mode;
  setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> view) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
  rightViewMode_ = mode;
  setNeedsLayout();
}

void TextField::setSecureTextEntry(bool secure) {
  secure_ = secure;
  setNeedsDisplay();
}

TextFieldDelegate* TextField::delegate() const { return delegate_.lock().get(); }

void TextField::setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

bool TextField::showsView(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::Always: return true;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
  }
  return false;
}

// ---- Layout hooks ----

graphics::Rect TextField::borderRectForBounds(const graphics::Rect& bounds) const { return bounds; }

graphics::Rect TextField::leftViewRectForBounds(const graphics::Rect& bounds) const {
  if (!leftView_) return {};
  graphics::Size size = leftView_->frame().size;
  return {{bounds.origin.x, bounds.origin.y + (bounds.size.height - size.height) / 2}, size};
}

graphics::Rect TextField::rightViewRectForBounds(const graphics::Rect& bounds) const {
  if (!rightView_) return {};
  graphics::Size size = rightView_->frame().size;
  return {{graphics::maxX(bounds) - size.width, bounds.origin.y + (bounds.size.height - size.height) / 2},
          size};
}

graphics::Rect TextField::clearButtonRectForBounds(const graphics::Rect& bounds) const {
  double right = graphics::maxX(bounds) - 5;
  if (rightView_ && showsView(rightViewMode_)) right -= rightViewRectForBounds(bounds).size.width;
  return {{right - kClearButtonSize, bounds.origin.y + (bounds.size.height - kClearButtonSize) / 2},
          {kClearButtonSize, kClearButtonSize}};
}

graphics::Rect TextField::textRectForBounds(const graphics::Rect& bounds) const {
  double inset = borderStyle_ == TextBorderStyle::None ? 0 : 7;
  double left = bounds.origin.x + inset;
  double right = graphics::maxX(bounds) - inset;
  if (leftView_ && showsView(leftViewMode_)) {
    left = std::max(left, graphics::maxX(leftViewRectForBounds(bounds)) + kSideViewGap);
  }
  if (rightView_ && showsView(rightViewMode_)) {
    right = std::min(right, graphics::minX(rightViewRectForBounds(bounds)) - kSideViewGap);
  }
  bool clear = clearButtonMode_ != TextFieldViewMode::Never && showsView(clearButtonMode_) && !text_.empty();
  if (clear) right = std::min(right, graphics::minX(clearButtonRectForBounds(bounds)) - 5);
  return {{left, bounds.origin.y}, {std::max(0.0, right - left), bounds.size.height}};
}

graphics::Rect TextField::placeholderRectForBounds(const graphics::Rect& bounds) const {
  return textRectForBounds(bounds);
}

graphics::Rect TextField::editingRectForBounds(const graphics::Rect& bounds) const {
  return textRectForBounds(bounds);
}

void TextField::drawTextInRect(const graphics::Rect& rect, graphics::Context& context) {
  std::string shown = secure_ ? bullets(text_) : text_;
  if (shown.empty()) return;
  graphics::TextStyle style;
  style.font = font_;
  style.color = textColor_;
  style.alignment = alignment_;
  style.lineBreakMode = graphics::LineBreakMode::Clip;
  style.numberOfLines = 1;
  double lineHeight = font_.lineHeight();
  graphics::Rect line{{rect.origin.x, rect.origin.y + (rect.size.height - lineHeight) / 2},
                      {rect.size.width, lineHeight}};
  graphics::drawText(context, shown, line, style);
}

void TextField::drawPlaceholderInRect(const graphics::Rect& rect, graphics::Context& context) {
  if (placeholder_.empty()) return;
  graphics::TextStyle style;
  style.font = font_;
  style.color = kPlaceholderGray;
  style.alignment = alignment_;
  style.lineBreakMode = graphics::LineBreakMode::TruncateTail;
  style.numberOfLines = 1;
  double lineHeight = font_.lineHeight();
  graphics::Rect line{{rect.origin.x, rect.origin.y + (rect.size.height - lineHeight) / 2},
                      {rect.size.width, lineHeight}};
  graphics::drawText(context, placeholder_, line, style);
}

void TextField::drawRect(const graphics::Rect&, graphics::Context& context) {
  graphics::Rect b = bounds();
  if (text_.empty()) {
    drawPlaceholderInRect(placeholderRectForBounds(b), context);
  } else {
    drawTextInRect(editing_ ? editingRectForBounds(b) : textRectForBounds(b), context);
  }
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  graphics::Rect b = bounds();
  if (leftView_) {
    bool show = showsView(leftViewMode_);
    if (show) {
      if (leftView_->superview().get() != this) addSubview(leftView_);
      leftView_->setFrame(leftViewRectForBounds(b));
    } else {
      leftView_->removeFromSuperview();
    }
  }
  if (rightView_) {
    bool show = showsView(rightViewMode_);
    if (show) {
      if (rightView_->superview().get() != this) addSubview(rightView_);
      rightView_->setFrame(rightViewRectForBounds(b));
    } else {
      rightView_->removeFromSuperview();
    }
  }
  bool clear = clearButtonMode_ != TextFieldViewMode::Never && showsView(clearButtonMode_) && !text_.empty();
  if (clear) {
    if (!clearButton_) {
      clearButton_ = Button::buttonWithType(ButtonType::Custom);
      clearButton_->setTitle("\u00d7", kControlStateNormal);
      clearButton_->setTitleColor(graphics::kWhiteColor, kControlStateNormal);
      clearButton_->setBackgroundColor(graphics::makeColor(0.7, 0.7, 0.72));
      clearButton_->layer()->setCornerRadius(kClearButtonSize / 2);
      std::weak_ptr<View> weak = sharedView();
      clearButton_->addAction([weak](Control&) {
        if (auto self = std::static_pointer_cast<TextField>(weak.lock())) self->clearText();
      }, kControlEventTouchUpInside);
    }
    if (clearButton_->superview().get() != this) addSubview(clearButton_);
    clearButton_->setFrame(clearButtonRectForBounds(b));
  } else if (clearButton_) {
    clearButton_->removeFromSuperview();
  }
}

// ---- Editing ----

void TextField::postNotification(const char* name) {
  base::NotificationCenter::defaultCenter().post(name, this);
}

void TextField::textDidChange() {
  setNeedsDisplay();
  setNeedsLayout();
  postNotification(kTextFieldTextDidChangeNotification);
  sendActionsForControlEvents(kControlEventEditingChanged);
}

bool TextField::replaceRange(TextRange range, const std::string& replacement) {
  assertMainThread();
  range = clampedTextRange(range, text_);
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
  }
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, replacement);
  textDidChange();
  return true;
}

void TextField::clearText() {
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldClear(*this)) return;
  }
  if (text_.empty()) return;
  text_.clear();
  textDidChange();
}

void TextField::insertText(const std::string& text) {
  if (text == "\n") {
    returnKey();
    return;
  }
  // A field holds one line: line ends typed or pasted become spaces.
  std::string line = base::replaceAll(base::replaceAll(text, "\r\n", " "), "\n", " ");
  replaceRange({base::utf16Length(text_), 0}, line);
}

void TextField::deleteBackward() {
  if (text_.empty()) return;
  replaceRange(lastCharacterRange(text_), "");
}

bool TextField::handleKey(Key key) {
  if (key == Key::Return) {
    returnKey();
    return true;
  }
  return false;
}

void TextField::returnKey() {
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->textFieldShouldReturn(*this);
  sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
}

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldBeginEditing(*this)) return false;
  }
  return Control::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const {
  if (auto d = delegate_.lock()) return d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
  return true;
}

bool TextField::resignFirstResponder() { return Control::resignFirstResponder(); }

void TextField::didBecomeFirstResponder() {
  Control::didBecomeFirstResponder();
  editing_ = true;
  if (clearsOnBeginEditing_) text_.clear();
  setNeedsDisplay();
  setNeedsLayout();
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  postNotification(kTextFieldTextDidBeginEditingNotification);
}

void TextField::didResignFirstResponder() {
  Control::didResignFirstResponder();
  editing_ = false;
  setNeedsDisplay();
  setNeedsLayout();
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  postNotification(kTextFieldTextDidEndEditingNotification);
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  bool inside = !touches.empty() && graphics::contains(bounds(), touches.front()->locationInView(this));
  Control::touchesEnded(touches, event);
  if (inside && isEnabled() && !isFirstResponder()) becomeFirstResponder();
}

}  // namespace platform::ui
