// A scrollable multi-line text input. Typed text and keys arrive while it is
// the first responder (TextInput) and go in at its insertion point, which a
// blinking caret shows and the arrow keys and taps move. Part of the text
// can be selected (a double tap for a word, Shift with the arrows, select
// all; a drag scrolls) and then copied, cut or typed over; a long press
// shows the edit menu. An input method
// composes with marked (underlined) text (setMarkedText, unmarkText) that is
// part of the text until committed. Its
// delegate may refuse editing and each change; begin, change and end are
// also posted as notifications with the view as sender. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/text_caret.h"
#include "platform/ui/content_views/text_editing.h"
#include "platform/ui/views/text_input.h"

namespace platform::ui {

class TextView;

inline constexpr const char* kTextViewTextDidBeginEditingNotification =
    "TextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification =
    "TextViewTextDidEndEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification =
    "TextViewTextDidChangeNotification";

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView& /*textView*/) { return true; }
  virtual void textViewDidBeginEditing(TextView& /*textView*/) {}
  virtual bool textViewShouldEndEditing(TextView& /*textView*/) { return true; }
  virtual void textViewDidEndEditing(TextView& /*textView*/) {}
  // `range` is in UTF-16 code units of the current text.
  virtual bool textViewShouldChangeTextInRange(TextView& /*textView*/, TextRange /*range*/,
                                               const std::string& /*replacement*/) {
    return true;
  }
  // After each change by the user (not by setText).
  virtual void textViewDidChange(TextView& /*textView*/) {}
};

class TextView : public ScrollView, public TextInput {
 public:
  void initWithFrame(const graphics::Rect& frame) override;

  // Setting the text by code drops any marked text, asks nobody and posts
  // nothing.
  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The system font of 12 points by default.
  const graphics::Font& font() const { return font_; }
  void setFont(const graphics::Font& font);
  graphics::Color textColor() const { return textColor_; }
  void setTextColor(graphics::Color color);
  graphics::TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(graphics::TextAlignment alignment);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  // Insets of the text inside the view.
  graphics::EdgeInsets textContainerInset() const { return textInset_; }
  void setTextContainerInset(const graphics::EdgeInsets& insets);

  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }

  // Not owned.
  TextViewDelegate* textViewDelegate() const;
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<TextViewDelegate> delegate);

  bool isEditing() const { return editing_; }

  // --- Input-method composition ---
  // Puts `marked` in place of the current marked text (or at the end); the
  // text changes and the change is announced, without asking the delegate.
  // Empty `marked` removes the composition.
  void setMarkedText(const std::string& marked) override;
  // Keeps the marked text as ordinary text and ends the composition.
  void unmarkText() override;
  bool hasMarkedText() const override { return marked_.has_value(); }
  // The marked part of the text (UTF-16), if a composition is under way.
  std::optional<TextRange> markedTextRange() const { return marked_; }

  // --- Insertion point ---
  // Where typing inserts, in UTF-16 units (at the end after setText): the
  // selection's moving end. Setting it ends any selection.
  std::size_t insertionPoint() const { return caret_; }
  void setInsertionPoint(std::size_t offset);
  // The caret and composition lines as drawn now.
  const TextCaret& caret() const { return caretMarks_; }

  // --- Editing by the user ---
  // Replaces `range` (UTF-16) with `replacement` when the delegate allows;
  // returns whether the change was applied.
  bool replaceRange(TextRange range, const std::string& replacement);

  // --- TextInput ---
  bool hasText() const override { return !text_.empty(); }
  // Commits a composition in progress with `text`, else inserts it at the
  // insertion point.
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // The arrow keys (up and down by line), Home, End and Delete; with Shift
  // a move carries only the selection's moving end.
  bool handleKey(Key key, KeyModifiers modifiers) override;
  std::optional<std::string> textForCopy() const override;
  TextRange selectedTextRange() const override;
  // Clamped to the text and to whole characters.
  void setSelectedTextRange(TextRange range) override;
  bool canPerformEditAction(EditAction action) const override;
  bool performEditAction(EditAction action) override;
  // Focuses an editable view first; the caret goes where the press landed
  // unless it landed in the selection.
  void showEditMenuAtPoint(graphics::Point point) override;
  std::optional<graphics::Rect> caretRect() const override;
  // The lines the text is drawn in (UTF-16 offsets): wrapped at the text's
  // width, and at its line breaks.
  std::vector<graphics::TextLine> textLines() const;

  // --- Responder ---
  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  graphics::Size sizeThatFits(const graphics::Size& size) const override;
  void layoutSubviews() override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void tintColorDidChange() override;
  void didMoveToWindow() override;
  // A single tap on an editable text view is its own (focus, caret):
  // single-tap recognisers of the views around it do not begin.
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void textDidChange();
  void updateTextLayout();
  // Where the text is laid out: its origin and width in content
  // coordinates.
  graphics::Rect textBox() const;
  graphics::Rect caretRectForOffset(std::size_t offset) const;
  std::size_t offsetAtPoint(graphics::Point p) const;
  // Moves the insertion point, ending any selection.
  void moveInsertionPoint(std::size_t offset);
  // Moves only the selection's moving end.
  void extendSelection(std::size_t offset);
  // Shows the caret and the composition's mark where they are now (or
  // hides them when not editing).
  void updateCaret();
  // Scrolls the caret into sight (after a change or a move, not on every
  // layout, so the text can still be scrolled away from it).
  void revealCaret();

  std::string text_;
  graphics::Font font_ = graphics::Font::systemFont(12);
  graphics::Color textColor_ = graphics::kBlackColor;
  graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
  bool editable_ = true;
  graphics::EdgeInsets textInset_{8, 5, 8, 5};
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  std::weak_ptr<TextViewDelegate> textDelegate_;
  std::optional<TextRange> marked_;
  // The selection runs from the anchor to the caret; equal, nothing is
  // selected.
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  TextCaret caretMarks_;
  bool editing_ = false;
  std::shared_ptr<class Label> textLabel_;
};

}  // namespace platform::ui
