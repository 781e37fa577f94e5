#include "platform/ui/content_views/text_view.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/ui/content_views/label.h"

namespace platform::ui {

void TextView::initWithFrame(const graphics::Rect& frame) {
  ScrollView::initWithFrame(frame);
  setBackgroundColor(graphics::kWhiteColor);
  textLabel_ = View::create<Label>();
  textLabel_->setNumberOfLines(0);
  textLabel_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
  textLabel_->setFont(font_);
  textLabel_->setTextColor(textColor_);
  addSubview(textLabel_);
  updateTextLayout();
}

void TextView::setText(std::string text) {
  text_ = std::move(text);
  marked_.reset();
  updateTextLayout();
}

void TextView::setFont(const graphics::Font& font) {
  font_ = font;
  textLabel_->setFont(font);
  updateTextLayout();
}

void TextView::setTextColor(graphics::Color color) {
  textColor_ = color;
  textLabel_->setTextColor(color);
}

void TextView::setTextAlignment(graphics::TextAlignment alignment) {
  alignment_ = alignment;
  textLabel_->setTextAlignment(alignment);
}

void TextView::setEditable(bool editable) {
  editable_ = editable;
  if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::setTextContainerInset(const graphics::EdgeInsets& insets) {
  textInset_ = insets;
  updateTextLayout();
}

TextViewDelegate* TextView::textViewDelegate() const { return textDelegate_.lock().get(); }

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate) {
  textDelegate_ = delegate;
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate));
}

void TextView::updateTextLayout() {
  if (!textLabel_) return;
  textLabel_->setText(text_);
  graphics::Rect b = bounds();
  double width = std::max(0.0, b.size.width - textInset_.left - textInset_.right);
  graphics::Size size = textLabel_->sizeThatFits({width, 0});
  textLabel_->setFrame({{textInset_.left, textInset_.top}, {width, size.height}});
  setContentSize({b.size.width, size.height + textInset_.top + textInset_.bottom});
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  updateTextLayout();
}

graphics::Size TextView::sizeThatFits(const graphics::Size& size) const {
  double width = size.width > 0 ? size.width : bounds().size.width;
  double inner = std::max(0.0, width - textInset_.left - textInset_.right);
  auto m = graphics::measureText(text_, font_, {inner, 0}, graphics::LineBreakMode::WordWrap, 0);
  double line = font_.lineHeight();
  return {width, std::max(m.size.height, line) + textInset_.top + textInset_.bottom};
}

void TextView::textDidChange() {
  updateTextLayout();
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) d->textViewDidChange(*this);
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

bool TextView::replaceRange(TextRange range, const std::string& replacement) {
  assertMainThread();
  range = clampedTextRange(range, text_);
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) {
    if (!d->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
  }
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, replacement);
  marked_.reset();
  textDidChange();
  return true;
}

void TextView::setMarkedText(const std::string& marked) {
  assertMainThread();
  std::size_t length = base::utf16Length(text_);
  TextRange range = marked_.value_or(TextRange{length, 0});
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, marked);
  std::size_t markedLength = base::utf16Length(marked);
  if (markedLength == 0) marked_.reset();
  else marked_ = TextRange{range.location, markedLength};
  textDidChange();
}

void TextView::unmarkText() {
  if (!marked_) return;
  marked_.reset();
  textDidChange();
}

void TextView::insertText(const std::string& text) {
  if (!editable_) return;
  if (marked_) {
    // The input method commits its composition: the chosen text replaces
    // the marked text.
    TextRange range = *marked_;
    text_ = base::utf16ReplaceRange(text_, range.location, range.length, "");
    marked_.reset();
    if (!replaceRange({range.location, 0}, text)) textDidChange();
    return;
  }
  replaceRange({base::utf16Length(text_), 0}, text);
}

void TextView::deleteBackward() {
  if (!editable_ || text_.empty()) return;
  if (marked_) {
    std::string marked = base::utf16Substring(text_, marked_->location, marked_->length);
    std::size_t n = base::utf16Length(marked);
    setMarkedText(base::utf16Prefix(marked, n > 0 ? n - 1 : 0));
    return;
  }
  replaceRange(lastCharacterRange(text_), "");
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) {
    if (!d->textViewShouldBeginEditing(*this)) return false;
  }
  return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder()) return ScrollView::resignFirstResponder();
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) {
    if (!d->textViewShouldEndEditing(*this)) return false;
  }
  return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder() {
  ScrollView::didBecomeFirstResponder();
  editing_ = true;
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) d->textViewDidBeginEditing(*this);
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, this);
}

void TextView::didResignFirstResponder() {
  ScrollView::didResignFirstResponder();
  editing_ = false;
  if (marked_) unmarkText();
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) d->textViewDidEndEditing(*this);
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, this);
}

void TextView::touchesEnded(const TouchSet& touches, const Event* event) {
  ScrollView::touchesEnded(touches, event);
  if (editable_ && !isFirstResponder()) becomeFirstResponder();
}

}  // namespace platform::ui
