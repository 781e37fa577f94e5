/*
 * Implements a single-line text field: it holds the text, a selection as anchor and caret offsets
 * in UTF-16 units, and an optional input-method composition range, and draws the text, bullets or
 * placeholder inside rects that the virtual layout hooks compute. Typed keys and input-method
 * calls end in replaceRange or setMarkedText, which, like clearText, update text_, caret_ and
 * anchor_ and then call textDidChange to redraw and announce. After each change to text, selection
 * or geometry, updateCaret recomputes the horizontal scroll that keeps the caret in sight and
 * redraws the caret, selection and composition marks. Focus changes set editing_, which drives
 * scrolling, caret visibility and which side views and clear button layoutSubviews puts on screen.
 * Touches place the caret and drag out selections, and a long-press recognizer opens the shared
 * edit menu.
 */
#include "platform/ui/controls/text_field.h"

#include <algorithm>
#include <utility>

#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/graphics/context.h"
#include "platform/ui/content_views/edit_menu.h"
#include "platform/ui/content_views/text_selection.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/long_press_gesture_recognizer.h"
#include "platform/ui/views/touch.h"

namespace platform::ui {

namespace {

// Colour of the placeholder text; the clear button's background uses the same grey, made
// separately in layoutSubviews.
constexpr graphics::Color kPlaceholderGray{0.7, 0.7, 0.72, 1};
// Border colour for the RoundedRect style only.
constexpr graphics::Color kBorderGray{0.8, 0.8, 0.8, 1};
// The clear button is a square of this side, rounded into a circle by a corner radius of half of
// it.
constexpr double kClearButtonSize = 19;
// Space between a side view and the text rect; at 0 the text starts right at the side view's edge.
constexpr double kSideViewGap = 0;

// The secure look: one bullet per character typed.
std::string bullets(const std::string& text) {
  std::string out;
  // Counts UTF-16 units, not characters, so "a😀" (three units) gives three bullets; this keeps
  // offsets in the shown text equal to offsets in text_.
  std::size_t n = base::utf16Length(text);
  for (std::size_t i = 0; i < n; ++i) out += "\u2022";
  return out;
}

}  // namespace

void TextField::initWithFrame(const graphics::Rect& frame) {
  Control::initWithFrame(frame);
  setOpaque(false);
  setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
  // The recognizer's action captures a weak pointer, so the field's own recognizer does not keep
  // the field alive.
  std::weak_ptr<View> weak = sharedView();
  addGestureRecognizer(GestureRecognizer::withAction<LongPressGestureRecognizer>([weak](GestureRecognizer& press) {
    auto self = std::static_pointer_cast<TextField>(weak.lock());
    // Only the Began state opens the menu, so a held press opens it once rather than on each later
    // state change.
    if (self && press.state() == GestureRecognizerState::Began) {
      self->showEditMenuAtPoint(press.locationInView(self.get()));
    }
  }));
}

void TextField::setText(std::string text) {
  assertMainThread();
  text_ = std::move(text);
  // Any composition is dropped, since its range would no longer point into the new text.
  marked_.reset();
  // The caret goes to the end with nothing selected; for "héllo" both become 5.
  caret_ = anchor_ = base::utf16Length(text_);
  setNeedsDisplay();
  setNeedsLayout();
  // Also hides the edit menu and rescrolls while editing, since offsets in the old text no longer
  // hold.
  updateCaret();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}

void TextField::setFont(const graphics::Font& font) {
  font_ = font;
  setNeedsDisplay();
  // The caret's position and height depend on the font's metrics, so they are recomputed.
  updateCaret();
}

void TextField::setTextColor(graphics::Color color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTextAlignment(graphics::TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
  updateCaret();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  if (style == TextBorderStyle::RoundedRect) {
    // RoundedRect is drawn by the layer: 5 corner radius and a thin grey border.
    layer()->setCornerRadius(5);
    layer()->setBorderWidth(0.5);
    layer()->setBorderColor(kBorderGray);
    // A white fill is added only when no background colour has been set, so one set earlier is
    // kept.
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
  // The old view is taken off screen here because layoutSubviews only handles the view it now
  // holds.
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
  updateCaret();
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
  // Reached only for a value outside the four enumerators.
  return false;
}

// ---- Layout hooks ----

graphics::Rect TextField::borderRectForBounds(const graphics::Rect& bounds) const { return bounds; }

graphics::Rect TextField::leftViewRectForBounds(const graphics::Rect& bounds) const {
  // With no left view the rect is empty, so the origin and size are all zero.
  if (!leftView_) return {};
  graphics::Size size = leftView_->frame().size;
  // The view keeps its own size and is vertically centred at the left edge: in bounds 44 high, a
  // 20-high view gets y 12.
  return {{bounds.origin.x, bounds.origin.y + (bounds.size.height - size.height) / 2}, size};
}

graphics::Rect TextField::rightViewRectForBounds(const graphics::Rect& bounds) const {
  if (!rightView_) return {};
  graphics::Size size = rightView_->frame().size;
  // Pinned to the right edge: in bounds 200 wide, a 30-wide view gets x 170.
  return {{graphics::maxX(bounds) - size.width, bounds.origin.y + (bounds.size.height - size.height) / 2},
          size};
}

graphics::Rect TextField::clearButtonRectForBounds(const graphics::Rect& bounds) const {
  // The button sits 5 points in from the right edge, and further left by the right view's width
  // when that view is on show.
  double right = graphics::maxX(bounds) - 5;
  if (rightView_ && showsView(rightViewMode_)) right -= rightViewRectForBounds(bounds).size.width;
  // With bounds 200 wide and no right view: right is 195, so x is 176; with a 30-wide right view
  // on show, x is 146.
  return {{right - kClearButtonSize, bounds.origin.y + (bounds.size.height - kClearButtonSize) / 2},
          {kClearButtonSize, kClearButtonSize}};
}

graphics::Rect TextField::textRectForBounds(const graphics::Rect& bounds) const {
  // A bordered field keeps its text 7 points off each side; without a border it uses the full
  // width.
  double inset = borderStyle_ == TextBorderStyle::None ? 0 : 7;
  double left = bounds.origin.x + inset;
  double right = graphics::maxX(bounds) - inset;
  if (leftView_ && showsView(leftViewMode_)) {
    // The max keeps the inset when a side view is narrower than it.
    left = std::max(left, graphics::maxX(leftViewRectForBounds(bounds)) + kSideViewGap);
  }
  if (rightView_ && showsView(rightViewMode_)) {
    right = std::min(right, graphics::minX(rightViewRectForBounds(bounds)) - kSideViewGap);
  }
  // This is the same test layoutSubviews uses to show the clear button, so the text rect and the
  // button stay in step.
  bool clear = clearButtonMode_ != TextFieldViewMode::Never && showsView(clearButtonMode_) && !text_.empty();
  // Example: bounds 200 wide, RoundedRect, clear button on show: left 7, right = min(193, 176 - 5)
  // = 171, so the text rect is 164 wide.
  if (clear) right = std::min(right, graphics::minX(clearButtonRectForBounds(bounds)) - 5);
  // The width is kept at zero or more when side views and the button overlap.
  return {{left, bounds.origin.y}, {std::max(0.0, right - left), bounds.size.height}};
}

graphics::Rect TextField::placeholderRectForBounds(const graphics::Rect& bounds) const {
  return textRectForBounds(bounds);
}

graphics::Rect TextField::editingRectForBounds(const graphics::Rect& bounds) const {
  return textRectForBounds(bounds);
}

std::string TextField::shownText() const { return secure_ ? bullets(text_) : text_; }

graphics::Rect TextField::lineRectInRect(const graphics::Rect& rect, const std::string& shown,
                                         graphics::TextAlignment* alignment) const {
  const double lineHeight = font_.lineHeight();
  // The line is exactly one font line high and centred in the rect.
  graphics::Rect line{{rect.origin.x, rect.origin.y + (rect.size.height - lineHeight) / 2},
                      {rect.size.width, lineHeight}};
  *alignment = alignment_;
  // Only a field being edited scrolls; when not editing the configured alignment applies to the
  // whole rect.
  if (editing_ && scrollX_ > 0) {
    const double width = graphics::textSize(shown, font_).width;
    line.origin.x -= scrollX_;
    // Shifting left by the scroll and widening to at least the rect plus the scroll keeps the line
    // reaching the rect's right edge; with rect x 7 and width 100, scroll 150 and text 300 wide,
    // the line runs from x -143 and is 300 wide.
    line.size.width = std::max(width, rect.size.width + scrollX_);
    *alignment = graphics::TextAlignment::Left;
  }
  return line;
}

void TextField::drawTextInRect(const graphics::Rect& rect, graphics::Context& context) {
  std::string shown = shownText();
  // An empty text draws nothing here; drawRect shows the placeholder instead.
  if (shown.empty()) return;
  graphics::TextStyle style;
  style.font = font_;
  style.color = textColor_;
  style.lineBreakMode = graphics::LineBreakMode::Clip;
  style.numberOfLines = 1;
  const graphics::Rect line = lineRectInRect(rect, shown, &style.alignment);
  // A long text scrolled to its caret shows only what lies in the rect.
  context.saveGState();
  // Horizontally the clip is the rect, not the line, because a scrolled line extends past both
  // sides of the rect.
  context.clipToRect({{rect.origin.x, line.origin.y}, {rect.size.width, line.size.height}});
  graphics::drawText(context, shown, line, style);
  context.restoreGState();
}

std::vector<graphics::TextLine> TextField::textLines() const {
  // The shown text has one bullet per UTF-16 unit: its offsets are the text's.
  return graphics::textLines(shownText(), font_, {0, 0}, graphics::LineBreakMode::Clip, 1);
}

void TextField::drawPlaceholderInRect(const graphics::Rect& rect, graphics::Context& context) {
  if (placeholder_.empty()) return;
  graphics::TextStyle style;
  style.font = font_;
  style.color = kPlaceholderGray;
  style.alignment = alignment_;
  // Unlike the text, which clips, a long placeholder ends with a truncation mark.
  style.lineBreakMode = graphics::LineBreakMode::TruncateTail;
  style.numberOfLines = 1;
  double lineHeight = font_.lineHeight();
  graphics::Rect line{{rect.origin.x, rect.origin.y + (rect.size.height - lineHeight) / 2},
                      {rect.size.width, lineHeight}};
  graphics::drawText(context, placeholder_, line, style);
}

void TextField::drawRect(const graphics::Rect&, graphics::Context& context) {
  graphics::Rect b = bounds();
  // The placeholder shows whenever the text is empty, even while editing.
  if (text_.empty()) {
    drawPlaceholderInRect(placeholderRectForBounds(b), context);
  } else {
    // Both hooks give the same rect here, but a subclass may override them differently.
    drawTextInRect(editing_ ? editingRectForBounds(b) : textRectForBounds(b), context);
  }
}

void TextField::layoutSubviews() {
  // The base layout runs first; the side views and clear button are placed over it.
  Control::layoutSubviews();
  graphics::Rect b = bounds();
  if (leftView_) {
    bool show = showsView(leftViewMode_);
    if (show) {
      // Added only when not already a subview, so repeated layouts do not re-add it.
      if (leftView_->superview().get() != this) addSubview(leftView_);
      leftView_->setFrame(leftViewRectForBounds(b));
    } else {
      // A hidden view is taken out of the hierarchy, not just hidden, so it gets no touches.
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
    // The button is built on first need and kept for later layouts.
    if (!clearButton_) {
      clearButton_ = Button::buttonWithType(ButtonType::Custom);
      clearButton_->setTitle("\u00d7", kControlStateNormal);
      clearButton_->setTitleColor(graphics::kWhiteColor, kControlStateNormal);
      clearButton_->setBackgroundColor(graphics::makeColor(0.7, 0.7, 0.72));
      clearButton_->layer()->setCornerRadius(kClearButtonSize / 2);
      // The field holds the button and the button holds its action, so the action captures the
      // field weakly and the field can still be freed.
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
  // Observers receive the field as the notification's sender.
  base::NotificationCenter::defaultCenter().post(name, this);
}

void TextField::textDidChange() {
  setNeedsDisplay();
  setNeedsLayout();
  // Redraw and layout come first so the caret is placed for the new text before listeners see the
  // change.
  updateCaret();
  postNotification(kTextFieldTextDidChangeNotification);
  sendActionsForControlEvents(kControlEventEditingChanged);
}

bool TextField::replaceRange(TextRange range, const std::string& wanted) {
  assertMainThread();
  // Clamping first means an out-of-range request from a caller or input method cannot index past
  // the text.
  range = clampedTextRange(range, text_);
  // The delegate is asked about the limited replacement, not the wanted one, so it sees exactly
  // what will go in.
  const std::string replacement = replacementWithinLimit(text_, range, wanted, kMaxTextFieldEditLength);
  // Replacing nothing with nothing is not a change, so the delegate is not asked and nothing is
  // posted.
  if (replacement.empty() && range.length == 0) return false;
  // Holds the field by a shared pointer, so it stays alive while the delegate runs even if the
  // delegate drops every other reference to it.
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldChangeCharactersInRange(*this, range, replacement)) return false;
  }
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, replacement);
  marked_.reset();
  // The caret lands after the inserted text: replacing {1, 2} in "abcd" with "X" gives "aXd" and
  // caret 2.
  caret_ = anchor_ = range.location + base::utf16Length(replacement);
  textDidChange();
  return true;
}

// ---- Insertion point, caret and composition ----

void TextField::setInsertionPoint(std::size_t offset) {
  assertMainThread();
  // Public entry point; internal callers use moveInsertionPoint directly.
  moveInsertionPoint(offset);
}

void TextField::moveInsertionPoint(std::size_t offset) {
  // Snapping keeps the caret off the middle of a character made of several UTF-16 units.
  caret_ = anchor_ = snappedOffset(text_, offset);
  updateCaret();
}

void TextField::extendSelection(std::size_t offset) {
  // The anchor stays put, so the selection grows or shrinks from it.
  caret_ = snappedOffset(text_, offset);
  updateCaret();
}

TextRange TextField::selectedTextRange() const { return rangeBetween(anchor_, caret_); }

void TextField::setSelectedTextRange(TextRange range) {
  assertMainThread();
  // The anchor takes the start and the caret the end, so after this call insertionPoint is the
  // selection's end.
  range = clampedTextRange(range, text_);
  anchor_ = snappedOffset(text_, range.location);
  caret_ = snappedOffset(text_, range.location + range.length);
  updateCaret();
}

std::optional<std::string> TextField::textForCopy() const {
  // A secure field offers nothing to copy, whatever is selected.
  return secure_ ? std::nullopt : selectedText(text_, selectedTextRange());
}

bool TextField::canPerformEditAction(EditAction action) const {
  // No edit action is offered while a composition is open.
  return !marked_ && editActionApplies(action, text_, selectedTextRange(), isEnabled(), secure_);
}

bool TextField::performEditAction(EditAction action) {
  assertMainThread();
  return performEditActionOn(*this, text_, action);
}

void TextField::showEditMenuAtPoint(graphics::Point point) {
  assertMainThread();
  // Returns without a menu when the field cannot take focus or the delegate refuses it.
  if (!isFirstResponder() && !becomeFirstResponder()) return;
  const TextRange selection = selectedTextRange();
  std::size_t offset = offsetAtPoint(point);
  // A press at either edge of the selection counts as inside it and keeps it.
  if (selection.length == 0 || offset < selection.location || offset > selection.location + selection.length) {
    // The composition is committed first, and the offset comes back adjusted for any change that
    // committing made to the text.
    offset = commitCompositionKeeping(*this, text_, marked_, offset);
    moveInsertionPoint(offset);
  }
  const TextRange shown = selectedTextRange();
  const graphics::Rect from = caretRectForOffset(shown.location);
  const graphics::Rect to = caretRectForOffset(shown.location + shown.length);
  // The menu is anchored to a rect from the selection's start caret to its end caret, only as wide
  // as the selection; for an empty selection that is the caret alone.
  EditMenu::shared()->showForInput(*this, graphics::makeRect(from.origin.x, from.origin.y,
                                                             std::max(0.0, graphics::maxX(to) - from.origin.x),
                                                             from.size.height));
}

std::size_t TextField::offsetAtPoint(graphics::Point p) const {
  const std::string shown = shownText();
  // An empty text can only take the caret at offset 0.
  if (shown.empty()) return 0;
  const graphics::Rect rect = editingRectForBounds(bounds());
  graphics::TextAlignment alignment;
  const graphics::Rect line = lineRectInRect(rect, shown, &alignment);
  // The point's x is made relative to the line, and y is set to the middle of the line since the
  // field has one line.
  return graphics::textOffsetAtPoint(shown, font_, line.size.width, graphics::LineBreakMode::Clip, alignment,
                                     {p.x - line.origin.x, line.size.height / 2});
}

graphics::Rect TextField::caretRectForOffset(std::size_t offset) const {
  const std::string shown = shownText();
  const graphics::Rect rect = editingRectForBounds(bounds());
  graphics::TextAlignment alignment;
  const graphics::Rect line = lineRectInRect(rect, shown, &alignment);
  // Measured in a line of the same width and alignment as drawing uses, so the caret matches the
  // drawn text when scrolled.
  graphics::Rect caret = graphics::textCaretRect(shown, font_, line.size.width, graphics::LineBreakMode::Clip,
                                                 alignment, offset);
  caret.origin.x += line.origin.x;
  // The y and height are replaced by the line's, so the caret spans one full line.
  caret.origin.y = line.origin.y;
  caret.size.height = line.size.height;
  return caret;
}

std::optional<graphics::Rect> TextField::caretRect() const {
  // Input methods get no caret rect while the field is not editing.
  if (!editing_) return std::nullopt;
  return caretRectForOffset(caret_);
}

void TextField::updateCaret() {
  // Runs on every caret move, including when not editing, so accessibility and the edit menu see
  // every change.
  accessibilityTextInputChanged(*this);
  EditMenu::shared()->hideMenuForInput(*this);
  if (!editing_) {
    // Leaving editing resets the scroll, so the field shows its text from the start.
    scrollX_ = 0;
    caretMarks_.hide();
    return;
  }
  // Keep the caret within the editing rect by scrolling a long text.
  const graphics::Rect rect = editingRectForBounds(bounds());
  const std::string shown = shownText();
  // Only a text wider than the editing rect scrolls; otherwise scroll stays 0.
  const double width = shown.empty() ? 0 : graphics::textSize(shown, font_).width;
  double scroll = 0;
  if (width > rect.size.width) {
    // Width 0 and Left alignment give the caret's x in the unscrolled text.
    const double x = graphics::textCaretRect(shown, font_, 0, graphics::LineBreakMode::Clip,
                                             graphics::TextAlignment::Left, caret_).origin.x;
    // The room leaves space for the caret's own width at the right edge.
    const double room = std::max(0.0, rect.size.width - kCaretWidth);
    scroll = std::clamp(scrollX_, x - room, x);
    // Example: room 100, text 300 wide, caret at x 250, scrollX_ 0: the first clamp to [150, 250]
    // gives 150, the second to [0, 200] keeps it, so the caret sits at the right edge; later moves
    // within sight leave the scroll alone.
    scroll = std::clamp(scroll, 0.0, width - room);
  }
  if (scroll != scrollX_) {
    scrollX_ = scroll;
    // Redraw only when the scroll changed, since the drawn text moves with it.
    setNeedsDisplay();
  }
  const graphics::Color color = tintColor();
  caretMarks_.show(layer(), caretRectForOffset(caret_), color);
  const TextRange selection = selectedTextRange();
  std::vector<graphics::Rect> selected;
  if (selection.length > 0) {
    const graphics::Rect from = caretRectForOffset(selection.location);
    const graphics::Rect to = caretRectForOffset(selection.location + selection.length);
    // The selection highlight is cut to the editing rect, so a selection running out of sight does
    // not paint over side views.
    const double left = std::max(from.origin.x, rect.origin.x);
    const double right = std::min(to.origin.x, graphics::maxX(rect));
    // Nothing is added when the selection lies wholly outside the visible part.
    if (right > left) selected.push_back({{left, from.origin.y}, {right - left, from.size.height}});
  }
  caretMarks_.showSelection(layer(), selected, color);
  std::vector<graphics::Rect> marks;
  if (marked_ && marked_->length > 0) {
    const graphics::Rect from = caretRectForOffset(marked_->location);
    const graphics::Rect to = caretRectForOffset(marked_->location + marked_->length);
    const double left = std::max(from.origin.x, rect.origin.x);
    const double right = std::min(to.origin.x, graphics::maxX(rect));
    if (right > left) marks.push_back({{left, from.origin.y}, {right - left, from.size.height}});
  }
  // The composition mark takes the text colour, while caret and selection take the tint colour.
  caretMarks_.markComposition(layer(), marks, textColor_);
}

void TextField::tintColorDidChange() {
  Control::tintColorDidChange();
  // The caret and selection are drawn in the tint colour, so they are redrawn when it changes.
  updateCaret();
}

void TextField::setMarkedText(const std::string& marked) {
  assertMainThread();
  // With no composition, an empty composition changes nothing and is not recorded.
  if (secure_ || (marked.empty() && !marked_)) return;
  // A composition holds one line, as the text does.
  const std::string oneLine = base::replaceAll(base::replaceAll(marked, "\r\n", " "), "\n", " ");
  // A composition begun over a selection takes its place.
  const TextRange range = clampedTextRange(marked_.value_or(selectedTextRange()), text_);
  // The same length limit applies as for typed text, so a composition cannot push the text past
  // it.
  const std::string line = replacementWithinLimit(text_, range, oneLine, kMaxTextFieldEditLength);
  text_ = base::utf16ReplaceRange(text_, range.location, range.length, line);
  const std::size_t length = base::utf16Length(line);
  // An empty composition over an open one ends it, after its text has been taken out.
  if (length == 0) marked_.reset();
  else marked_ = TextRange{range.location, length};
  // The caret sits after the composition, with nothing selected.
  caret_ = anchor_ = range.location + length;
  // Listeners hear of each composition step, though the delegate was never asked.
  textDidChange();
}

void TextField::unmarkText() {
  if (!marked_) return;
  // What the composition holds goes in as typed text does, so a delegate
  // that refuses it is asked (and the field's state follows its answer).
  const TextRange range = clampedTextRange(*marked_, text_);
  // insertText sees marked_ still set, so it removes the composition and re-inserts it through
  // replaceRange.
  insertText(base::utf16Substring(text_, range.location, range.length));
}

void TextField::clearText() {
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    // The delegate is asked even when the text is already empty.
    if (!d->textFieldShouldClear(*this)) return;
  }
  if (text_.empty()) return;
  text_.clear();
  // Only text and selection are reset here; textDidChange then rescrolls and posts.
  caret_ = anchor_ = 0;
  textDidChange();
}

void TextField::insertText(const std::string& text) {
  // Only a text of exactly "\n" counts as the return key; a longer text holding one becomes spaces
  // below.
  if (text == "\n") {
    returnKey();
    return;
  }
  // A field holds one line: line ends typed or pasted become spaces.
  std::string line = base::replaceAll(base::replaceAll(text, "\r\n", " "), "\n", " ");
  if (marked_) {
    // The input method commits its composition: its choice replaces the
    // marked text.
    const TextRange range = clampedTextRange(*marked_, text_);
    // The composition is removed before the delegate is asked, so the delegate decides about the
    // choice inserted into text without it.
    text_ = base::utf16ReplaceRange(text_, range.location, range.length, "");
    marked_.reset();
    caret_ = anchor_ = range.location;
    // When the insertion is refused or empty, the composition's removal is still a change, so it
    // is announced here.
    if (!replaceRange({range.location, 0}, line)) textDidChange();
    return;
  }
  // What is typed or pasted replaces the selection.
  replaceRange(selectedTextRange(), line);
}

void TextField::deleteBackward() {
  if (marked_) {
    const std::string marked = base::utf16Substring(text_, marked_->location, marked_->length);
    // A composition loses its last character; an empty result ends it through setMarkedText.
    setMarkedText(base::utf16Prefix(marked, base::utf16Length(marked) - lastCharacterRange(marked).length));
    return;
  }
  if (const TextRange selection = selectedTextRange(); selection.length > 0) {
    replaceRange(selection, "");
    return;
  }
  if (caret_ == 0) return;
  // The prefix before the caret has the same offsets as the text, so its last character's range
  // can be deleted directly.
  replaceRange(lastCharacterRange(base::utf16Prefix(text_, caret_)), "");
}

bool TextField::handleKey(Key key, KeyModifiers modifiers) {
  const std::size_t length = base::utf16Length(text_);
  const TextRange selection = selectedTextRange();
  // Without Shift a move ends the selection; Left and Right then stop at its
  // edge, as desktop fields do.
  const auto move = [&](std::size_t offset) {
    if (modifiers.shift) extendSelection(offset);
    else moveInsertionPoint(offset);
  };
  switch (key) {
    case Key::Return:
      returnKey();
      return true;
    case Key::Left:
      // Without Shift an existing selection collapses to its start rather than moving one
      // character left of the caret.
      if (!modifiers.shift && selection.length > 0) moveInsertionPoint(selection.location);
      else move(previousCharacterBoundary(text_, caret_));
      return true;
    case Key::Right:
      if (!modifiers.shift && selection.length > 0) moveInsertionPoint(selection.location + selection.length);
      else move(nextCharacterBoundary(text_, caret_));
      return true;
    case Key::Up:
    // The field has one line, so Up acts as Home and Down as End.
    case Key::Home:
      move(0);
      return true;
    case Key::Down:
    case Key::End:
      move(length);
      return true;
    case Key::Delete:
      if (selection.length > 0) replaceRange(selection, "");
      else if (caret_ < length) replaceRange({caret_, nextCharacterBoundary(text_, caret_) - caret_}, "");
      return true;
    default:
      // Unhandled keys return false, so a caller can pass them on.
      return false;
  }
}

void TextField::returnKey() {
  auto self = sharedView();
  // EditingDidEndOnExit is sent whatever the delegate answers.
  if (auto d = delegate_.lock()) d->textFieldShouldReturn(*this);
  sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
}

bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
  // An already focused field returns true without asking the delegate again.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto self = sharedView();
  if (auto d = delegate_.lock()) {
    if (!d->textFieldShouldBeginEditing(*this)) return false;
  }
  return Control::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const {
  // The delegate takes a non-const field, hence the cast in this const method.
  if (auto d = delegate_.lock()) return d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
  return true;
}

bool TextField::resignFirstResponder() { return Control::resignFirstResponder(); }

void TextField::didBecomeFirstResponder() {
  Control::didBecomeFirstResponder();
  // Set before updateCaret below, so the caret shows and scrolling applies.
  editing_ = true;
  // This clearing asks no delegate and posts no change notification.
  if (clearsOnBeginEditing_) text_.clear();
  // Focus from code (the previous and next buttons) leaves the caret at the
  // end, as a phone does; a tap then moves it where it lands.
  caret_ = anchor_ = base::utf16Length(text_);
  setNeedsDisplay();
  setNeedsLayout();
  updateCaret();
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  postNotification(kTextFieldTextDidBeginEditingNotification);
}

void TextField::didResignFirstResponder() {
  Control::didResignFirstResponder();
  // A composition still open when editing ends is kept as typed.
  unmarkText();
  editing_ = false;
  // The selection collapses to the caret, so a refocused field shows no highlight.
  anchor_ = caret_;
  updateCaret();
  setNeedsDisplay();
  setNeedsLayout();
  auto self = sharedView();
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  postNotification(kTextFieldTextDidEndEditingNotification);
}

void TextField::touchesBegan(const TouchSet& touches, const Event* event) {
  Control::touchesBegan(touches, event);
  dragging_ = false;
  // The drag's starting offset is recorded only while editing with no composition open.
  if (!touches.empty() && editing_ && !marked_) dragAnchor_ = offsetAtPoint(touches.front()->locationInView(this));
}

void TextField::touchesMoved(const TouchSet& touches, const Event* event) {
  Control::touchesMoved(touches, event);
  // A finger or the mouse dragged across the text being edited selects
  // from where it went down.
  if (touches.empty() || !editing_ || marked_) return;
  const std::size_t offset = offsetAtPoint(touches.front()->locationInView(this));
  // A touch that has not yet left its starting offset is not treated as a drag, so a tap still
  // places the caret.
  if (!dragging_ && offset == dragAnchor_) return;
  if (!dragging_) {
    dragging_ = true;
    // The anchor is fixed only once the drag starts, snapped to a character boundary.
    anchor_ = snappedOffset(text_, dragAnchor_);
  }
  extendSelection(offset);
}

void TextField::didMoveToWindow() {
  Control::didMoveToWindow();
  // Removing the field from its window closes an edit menu shown for it.
  if (!window()) EditMenu::shared()->hideMenuForInput(*this);
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  // The location is read before the base class handles the end of the touch.
  const graphics::Point at = touches.empty() ? graphics::Point{} : touches.front()->locationInView(this);
  bool inside = !touches.empty() && graphics::contains(bounds(), at);
  Control::touchesEnded(touches, event);
  // Resets the drag flag for the next touch and skips caret placement when a drag just set the
  // selection.
  if (std::exchange(dragging_, false)) return;  // the drag chose a selection
  if (!inside || !isEnabled()) return;
  // A tap on an unfocused field focuses it, unless the delegate refuses.
  if (!isFirstResponder() && !becomeFirstResponder()) return;
  // A tap puts the caret where it lands in the text (committing a
  // composition in progress, as the phone does). The offset is taken first:
  // the text may change by the commit. A double tap selects the word there.
  std::size_t offset = offsetAtPoint(at);
  offset = commitCompositionKeeping(*this, text_, marked_, offset);
  moveInsertionPoint(offset);
  // touches is known to be non-empty here, since inside requires it.
  if (touches.front()->tapCount() == 2) performEditAction(EditAction::Select);
}

}  // namespace platform::ui
