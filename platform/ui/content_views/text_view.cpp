/*
 * A scrolling multi-line editor that keeps its text as UTF-8, with a caret and an anchor in UTF-16
 * units, an optional marked (composition) range, and a word-wrapping Label subview that draws the
 * text. User edits that take effect end in textDidChange, which lays the label out again, scrolls
 * the caret into view and informs the delegate and the notification center; typed, pasted and
 * deleted text passes through replaceRange, where the delegate may refuse it. updateCaret redraws
 * the caret, selection and composition marks through caretMarks_ after every caret, layout or tint
 * change. Editing starts and stops with first-responder status, which the delegate can veto.
 */
#include "platform/ui/content_views/text_view.h"

#include <algorithm>

#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/ui/content_views/edit_menu.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_selection.h"
#include "platform/ui/views/long_press_gesture_recognizer.h"
#include "platform/ui/views/tap_gesture_recognizer.h"
#include "platform/ui/views/touch.h"

namespace platform::ui {

void TextView::initWithFrame(const graphics::Rect& frame) {
  ScrollView::initWithFrame(frame);
  setBackgroundColor(graphics::kWhiteColor);
  // The label must exist before updateTextLayout, which returns early without it.
  textLabel_ = View::create<Label>();
  textLabel_->setNumberOfLines(0);
  textLabel_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
  textLabel_->setFont(font_);
  textLabel_->setTextColor(textColor_);
  addSubview(textLabel_);
  updateTextLayout();
  std::weak_ptr<View> weak = sharedView();
  // The action holds only a weak pointer to the view and does nothing once it is gone; acting on
  // Began alone shows the menu once per press.
  addGestureRecognizer(GestureRecognizer::withAction<LongPressGestureRecognizer>([weak](GestureRecognizer& press) {
    auto self = std::static_pointer_cast<TextView>(weak.lock());
    if (self && press.state() == GestureRecognizerState::Began) {
      self->showEditMenuAtPoint(press.locationInView(self.get()));
    }
  }));
}

void TextView::setText(std::string text) {
  // Set by code: no delegate is asked, no change is reported, the text is not cut to the edit
  // limit, and any composition is dropped.
  text_ = std::move(text);
  marked_.reset();
  caret_ = anchor_ = base::utf16Length(text_);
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
  updateCaret();
}

void TextView::setEditable(bool editable) {
  editable_ = editable;
  // Resigning may be refused by the delegate's textViewShouldEndEditing, leaving the view first
  // responder while not editable.
  if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::setTextContainerInset(const graphics::EdgeInsets& insets) {
  textInset_ = insets;
  updateTextLayout();
}

TextViewDelegate* TextView::textViewDelegate() const { return textDelegate_.lock().get(); }

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> delegate) {
  textDelegate_ = delegate;
  // The same delegate object also serves as the scroll view's delegate.
  ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate));
}

void TextView::updateTextLayout() {
  if (!textLabel_) return;
  textLabel_->setText(text_);
  graphics::Rect b = bounds();
  // The label takes the inner width; content is as wide as the view, so only vertical scrolling
  // arises.
  double width = std::max(0.0, b.size.width - textInset_.left - textInset_.right);
  graphics::Size size = textLabel_->sizeThatFits({width, 0});
  textLabel_->setFrame({{textInset_.left, textInset_.top}, {width, size.height}});
  setContentSize({b.size.width, size.height + textInset_.top + textInset_.bottom});
  updateCaret();
}

// ---- Insertion point, caret and composition ----

graphics::Rect TextView::textBox() const {
  // Height is zero: only the origin and width are used, as the wrapping width and the offset for
  // caret rects and hit tests.
  const graphics::Rect b = bounds();
  return {{textInset_.left, textInset_.top}, {std::max(0.0, b.size.width - textInset_.left - textInset_.right), 0}};
}

graphics::Rect TextView::caretRectForOffset(std::size_t offset) const {
  const graphics::Rect box = textBox();
  graphics::Rect caret = graphics::textCaretRect(text_, font_, box.size.width, graphics::LineBreakMode::WordWrap,
                                                 alignment_, offset);
  // Keeps the caret inside the text area: with width 300, a measured x of 312 becomes 300, then
  // the left inset is added.
  caret.origin.x = std::min(caret.origin.x, box.size.width) + box.origin.x;
  caret.origin.y += box.origin.y;
  return caret;
}

std::size_t TextView::offsetAtPoint(graphics::Point p) const {
  const graphics::Rect box = textBox();
  return graphics::textOffsetAtPoint(text_, font_, box.size.width, graphics::LineBreakMode::WordWrap, alignment_,
                                     {p.x - box.origin.x, p.y - box.origin.y});
}

std::optional<graphics::Rect> TextView::caretRect() const {
  // No caret rect while not editing.
  if (!editing_) return std::nullopt;
  return caretRectForOffset(caret_);
}

void TextView::setInsertionPoint(std::size_t offset) {
  assertMainThread();
  moveInsertionPoint(offset);
}

void TextView::moveInsertionPoint(std::size_t offset) {
  // Collapses the selection and snaps the offset so the caret never sits inside a surrogate pair.
  caret_ = anchor_ = snappedOffset(text_, offset);
  updateCaret();
  revealCaret();
}

void TextView::extendSelection(std::size_t offset) {
  // Only the caret moves; the anchor stays, so the selection grows or shrinks from it.
  caret_ = snappedOffset(text_, offset);
  updateCaret();
  revealCaret();
}

TextRange TextView::selectedTextRange() const { return rangeBetween(anchor_, caret_); }

void TextView::setSelectedTextRange(TextRange range) {
  assertMainThread();
  range = clampedTextRange(range, text_);
  // The anchor takes the start and the caret the end, so a later shift-arrow moves the end.
  anchor_ = snappedOffset(text_, range.location);
  caret_ = snappedOffset(text_, range.location + range.length);
  updateCaret();
  revealCaret();
}

std::optional<std::string> TextView::textForCopy() const {
  return selectedText(text_, selectedTextRange());
}

bool TextView::canPerformEditAction(EditAction action) const {
  // No edit action applies while a composition is in progress; text here is never secure.
  return !marked_ && editActionApplies(action, text_, selectedTextRange(), editable_, false);
}

bool TextView::performEditAction(EditAction action) {
  assertMainThread();
  return performEditActionOn(*this, text_, action);
}

void TextView::showEditMenuAtPoint(graphics::Point point) {
  assertMainThread();
  // An editable view must hold focus first; a view that is not editable shows its menu without it.
  if (editable_ && !isFirstResponder() && !becomeFirstResponder()) return;
  const TextRange selection = selectedTextRange();
  std::size_t offset = offsetAtPoint(point);
  // A press outside the selection, or with none, commits any composition and moves the caret
  // there; a press inside keeps the selection.
  if (selection.length == 0 || offset < selection.location || offset > selection.location + selection.length) {
    offset = commitCompositionKeeping(*this, text_, marked_, offset);
    moveInsertionPoint(offset);
  }
  const TextRange shown = selectedTextRange();
  const graphics::Rect from = caretRectForOffset(shown.location);
  const graphics::Rect to = caretRectForOffset(shown.location + shown.length);
  // A collapsed or multi-line selection targets a full-width band from its first line's top to its
  // last line's bottom; a single-line one targets its exact span.
  const graphics::Rect target = shown.length == 0 || from.origin.y != to.origin.y
                                    ? graphics::makeRect(textBox().origin.x, from.origin.y, textBox().size.width,
                                                         graphics::maxY(to) - from.origin.y)
                                    : graphics::makeRect(from.origin.x, from.origin.y, to.origin.x - from.origin.x,
                                                         from.size.height);
  EditMenu::shared()->showForInput(*this, target);
}

void TextView::didMoveToWindow() {
  ScrollView::didMoveToWindow();
  // Taken out of a window, the view takes down a menu still shown for it.
  if (!window()) EditMenu::shared()->hideMenuForInput(*this);
}

void TextView::updateCaret() {
  accessibilityTextInputChanged(*this);
  // Every caret or layout update takes the edit menu down, so showEditMenuAtPoint moves the caret
  // before showing it.
  EditMenu::shared()->hideMenuForInput(*this);
  if (!editing_ || !textLabel_) {
    caretMarks_.hide();
    return;
  }
  const graphics::Rect caret = caretRectForOffset(caret_);
  // Drawn first; showSelection then hides the bar while a selection is shown.
  caretMarks_.show(layer(), caret, tintColor());
  // One rect for each line the composition or the selection spans.
  const graphics::Rect box = textBox();
  const auto lines = [&](TextRange range) {
    if (range.length == 0) return std::vector<graphics::Rect>{};
    return lineRectsBetween(caretRectForOffset(range.location), caretRectForOffset(range.location + range.length),
                            box.origin.x, graphics::maxX(box));
  };
  // The selection is tinted with the tint colour, the composition underlined in the text colour.
  caretMarks_.showSelection(layer(), lines(selectedTextRange()), tintColor());
  caretMarks_.markComposition(layer(), marked_ ? lines(*marked_) : std::vector<graphics::Rect>{}, textColor_);
}

void TextView::revealCaret() {
  // Scrolls without animation, and only while editing.
  if (editing_) scrollRectToVisible(caretRectForOffset(caret_), false);
}

std::vector<graphics::TextLine> TextView::textLines() const {
  // Without a label, one line built from {0, 0} stands in.
  return textLabel_ ? textLabel_->textLines() : std::vector<graphics::TextLine>{{0, 0}};
}

void TextView::tintColorDidChange() {
  ScrollView::tintColorDidChange();
  updateCaret();
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Bounds may have changed, so the wrapping width and content size are computed again.
  updateTextLayout();
}

graphics::Size TextView::sizeThatFits(const graphics::Size& size) const {
  // A width of zero or less measures at the view's current width.
  double width = size.width > 0 ? size.width : bounds().size.width;
  double inner = std::max(0.0, width - textInset_.left - textInset_.right);
  auto m = graphics::measureText(text_, font_, {inner, 0}, graphics::LineBreakMode::WordWrap, 0);
  double line = font_.lineHeight();
  // At least one line tall, so empty text still leaves room for the caret: with line height 20 and
  // insets 8 and 8 the result is 36.
  return {width, std::max(m.size.height, line) + textInset_.top + textInset_.bottom};
}

void TextView::textDidChange() {
  updateTextLayout();
  revealCaret();
  // Keeps the view alive for the rest of the call, should the delegate let go of it.
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) d->textViewDidChange(*this);
  // Posted after the delegate has been told.
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

bool TextView::replaceRange(TextRange range, const std::string& wanted) {
  assertMainThread();
  range = clampedTextRange(range, text_);
  // The delegate is offered the replacement already cut to the limit, not what was asked for.
  const std::string replacement = replacementWithinLimit(text_, range, wanted, kMaxTextViewEditLength);
  // Inserting nothing over an empty range is no edit and asks no delegate.
  if (replacement.empty() && range.length == 0) return false;
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) {
    // A refusal leaves text, caret and composition unchanged.
    if (!d->textViewShouldChangeTextInRange(*this, range, replacement)) return false;
  }
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, replacement);
  marked_.reset();
  // The caret lands after the inserted text: "abc" with {1, 1} replaced by "xy" gives "axyc" and
  // caret 3.
  caret_ = anchor_ = range.location + base::utf16Length(replacement);
  textDidChange();
  return true;
}

void TextView::setMarkedText(const std::string& marked) {
  assertMainThread();
  // Composing asks no delegate; that happens when the composition is committed.
  if (marked.empty() && !marked_) return;
  // A composition begun over a selection takes its place.
  TextRange range = clampedTextRange(marked_.value_or(selectedTextRange()), text_);
  const std::string kept = replacementWithinLimit(text_, range, marked, kMaxTextViewEditLength);
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, kept);
  std::size_t markedLength = base::utf16Length(kept);
  // An empty composition ends composing and leaves its range empty of text.
  if (markedLength == 0) marked_.reset();
  else marked_ = TextRange{range.location, markedLength};
  // With selection {2, 3} and marked "ni", the marked range becomes {2, 2} and the caret 4.
  caret_ = anchor_ = range.location + markedLength;
  textDidChange();
}

void TextView::unmarkText() {
  if (!marked_) return;
  // Not editable: the marked text stays in the text, only no longer marked.
  if (!editable_) {
    marked_.reset();
    textDidChange();
    return;
  }
  // What the composition holds goes in as typed text does, through the
  // delegate.
  const TextRange range = clampedTextRange(*marked_, text_);
  // insertText takes the marked text out and puts it back through replaceRange, so a refusal
  // removes it.
  insertText(base::utf16Substring(text_, range.location, range.length));
}

bool TextView::handleKey(Key key, KeyModifiers modifiers) {
  // Returning false leaves the key to the input method.
  if (marked_) return false;  // the input method owns the keys while it composes
  const std::size_t length = base::utf16Length(text_);
  const TextRange selection = selectedTextRange();
  // Shadows the member: with shift the selection extends, otherwise this->moveInsertionPoint
  // collapses it.
  const auto moveInsertionPoint = [&](std::size_t offset) {
    if (modifiers.shift) extendSelection(offset);
    else this->moveInsertionPoint(offset);
  };
  switch (key) {
    case Key::Left:
      // Without shift, Left collapses a selection to its start, and Right to its end, instead of
      // stepping.
      if (!modifiers.shift && selection.length > 0) moveInsertionPoint(selection.location);
      else moveInsertionPoint(previousCharacterBoundary(text_, caret_));
      return true;
    case Key::Right:
      if (!modifiers.shift && selection.length > 0) moveInsertionPoint(selection.location + selection.length);
      else moveInsertionPoint(nextCharacterBoundary(text_, caret_));
      return true;
    case Key::Up:
    case Key::Down: {
      const graphics::Rect caret = caretRectForOffset(caret_);
      // Probes half a line above or below the caret: a caret at y 40 with height 20 probes y 30
      // going up and y 70 going down.
      const double y = key == Key::Up ? caret.origin.y - caret.size.height / 2
                                      : graphics::maxY(caret) + caret.size.height / 2;
      // A probe above the text area goes to the start.
      std::size_t target = y < textBox().origin.y ? 0 : offsetAtPoint({caret.origin.x, y});
      // Down from the last line goes to the end, as up from the first goes
      // to the start.
      if (key == Key::Down && target == caret_) target = length;
      moveInsertionPoint(target);
      return true;
    }
    case Key::Home:
      moveInsertionPoint(0);
      return true;
    case Key::End:
      moveInsertionPoint(length);
      return true;
    case Key::Delete:
      // The key is taken even when the view is not editable, so nothing else handles it.
      if (!editable_) return true;
      if (selection.length > 0) replaceRange(selection, "");
      else if (caret_ < length) replaceRange({caret_, nextCharacterBoundary(text_, caret_) - caret_}, "");
      return true;
    default:
      return false;
  }
}

void TextView::insertText(const std::string& text) {
  // Not editable: typing is dropped silently.
  if (!editable_) return;
  if (marked_) {
    // The input method commits its composition: the chosen text replaces
    // the marked text.
    TextRange range = *marked_;
    // The marked text goes without asking the delegate; only the chosen text is vetted.
    text_ = base::utf16ReplaceRange(text_, range.location, range.length, "");
    marked_.reset();
    caret_ = anchor_ = range.location;
    // If the insertion is refused or empty, the removal is still reported as a change.
    if (!replaceRange({range.location, 0}, text)) textDidChange();
    return;
  }
  // What is typed or pasted replaces the selection.
  replaceRange(selectedTextRange(), text);
}

void TextView::deleteBackward() {
  if (!editable_ || text_.empty()) return;
  if (marked_) {
    std::string marked = base::utf16Substring(text_, marked_->location, marked_->length);
    std::size_t n = base::utf16Length(marked);
    // Shortens the composition by one unit through setMarkedText; reaching empty ends composing.
    setMarkedText(base::utf16Prefix(marked, n > 0 ? n - 1 : 0));
    return;
  }
  if (const TextRange selection = selectedTextRange(); selection.length > 0) {
    replaceRange(selection, "");
    return;
  }
  if (caret_ == 0) return;
  // Takes the whole last character before the caret, both units of a surrogate pair.
  replaceRange(lastCharacterRange(base::utf16Prefix(text_, caret_)), "");
}

bool TextView::becomeFirstResponder() {
  // Already first responder: the delegate is not asked again.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) {
    if (!d->textViewShouldBeginEditing(*this)) return false;
  }
  return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder() {
  // Not first responder: no delegate is asked.
  if (!isFirstResponder()) return ScrollView::resignFirstResponder();
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) {
    if (!d->textViewShouldEndEditing(*this)) return false;
  }
  return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder() {
  ScrollView::didBecomeFirstResponder();
  // Set before updateCaret so the caret is drawn.
  editing_ = true;
  // Focus from code leaves the caret at the end, as a phone does; a tap
  // then moves it where it lands.
  caret_ = anchor_ = base::utf16Length(text_);
  updateCaret();
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) d->textViewDidBeginEditing(*this);
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, this);
}

void TextView::didResignFirstResponder() {
  ScrollView::didResignFirstResponder();
  // Cleared first, so committing the composition below does not scroll to the caret.
  editing_ = false;
  // Committing passes through the delegate and may remove the marked text.
  if (marked_) unmarkText();
  // Collapses any selection, so updateCaret clears its highlight along with the caret.
  anchor_ = caret_;
  updateCaret();
  auto self = sharedView();
  if (auto d = textDelegate_.lock()) d->textViewDidEndEditing(*this);
  base::NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, this);
}

void TextView::touchesEnded(const TouchSet& touches, const Event* event) {
  ScrollView::touchesEnded(touches, event);
  // Taps on a view that is not editable do not move a caret.
  if (!editable_ || touches.empty()) return;
  if (!isFirstResponder() && !becomeFirstResponder()) return;
  // A tap puts the caret where it lands in the text (committing a
  // composition in progress; the offset is taken before the commit changes
  // the text). A double tap selects the word there.
  std::size_t offset = offsetAtPoint(touches.front()->locationInView(this));
  offset = commitCompositionKeeping(*this, text_, marked_, offset);
  moveInsertionPoint(offset);
  // A double tap then selects the word around the new caret.
  if (touches.front()->tapCount() == 2) performEditAction(EditAction::Select);
}

bool TextView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
  // While editable, single-tap, single-touch recognizers attached to other views are refused here,
  // leaving taps to touchesEnded.
  if (editable_ && tap && tap->view().get() != this && tap->numberOfTapsRequired() == 1 &&
      tap->numberOfTouchesRequired() == 1) {
    return false;
  }
  return ScrollView::gestureRecognizerShouldBegin(recognizer);
}

}  // namespace platform::ui
