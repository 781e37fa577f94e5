// A single-line text input: typed text and keys arrive while it is the first
// responder (TextInput) and go in at its insertion point, which a blinking
// caret shows and the arrow keys and taps move. Part of the text can be
// selected (a drag, a double tap for a word, Shift with the arrows, select
// all) and then copied, cut or typed over; a long press shows the edit menu.
// A secure field never copies. An input method's
// composition stands marked (underlined) at the insertion point until
// committed. Its delegate may refuse editing, each change (as a UTF-16 range
// and its replacement) and the return key. Begin, change and
// end are also posted as notifications with the field as sender. Layout
// hooks (text, editing, placeholder, left and right view rects) are virtual
// for subclasses. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/content_views/text_caret.h"
#include "platform/ui/content_views/text_editing.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/views/text_input.h"

namespace platform::ui {

class Button;
class TextField;

inline constexpr const char* kTextFieldTextDidBeginEditingNotification =
    "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification =
    "TextFieldTextDidEndEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification =
    "TextFieldTextDidChangeNotification";

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// Optional; the defaults allow everything.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& /*textField*/) { return true; }
  virtual void textFieldDidBeginEditing(TextField& /*textField*/) {}
  virtual bool textFieldShouldEndEditing(TextField& /*textField*/) { return true; }
  virtual void textFieldDidEndEditing(TextField& /*textField*/) {}
  // `range` is in UTF-16 code units of the current text.
  virtual bool textFieldShouldChangeCharactersInRange(TextField& /*textField*/, TextRange /*range*/,
                                                      const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField& /*textField*/) { return true; }
  virtual bool textFieldShouldReturn(TextField& /*textField*/) { return true; }
};

class TextField : public Control, public TextInput {
 public:
  void initWithFrame(const graphics::Rect& frame) override;

  // Setting the text by code asks nobody and posts nothing.
  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  // The system font of 17 points by default.
  const graphics::Font& font() const { return font_; }
  void setFont(const graphics::Font& font);
  graphics::Color textColor() const { return textColor_; }
  void setTextColor(graphics::Color color);
  graphics::TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(graphics::TextAlignment alignment);
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle style);
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool value) { clearsOnBeginEditing_ = value; }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<View> view);
  TextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(TextFieldViewMode mode);
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<View> view);
  TextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(TextFieldViewMode mode);

  // Keyboard traits (kept; the secure flag also hides the drawn text). The
  // keyboard type and the input accessory view are the text input's.
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType t) { autocapitalization_ = t; }
  TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(TextAutocorrectionType t) { autocorrection_ = t; }

  // Not owned.
  TextFieldDelegate* delegate() const;
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate);

  // Between becoming and resigning first responder.
  bool isEditing() const { return editing_; }

  // --- Layout hooks (bounds in, rect in the field's coordinates out) ---
  virtual graphics::Rect borderRectForBounds(const graphics::Rect& bounds) const;
  // Area of the text while not editing: the bounds less the border's inset
  // and the left, right and clear views on show.
  virtual graphics::Rect textRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect placeholderRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect editingRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect clearButtonRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect leftViewRectForBounds(const graphics::Rect& bounds) const;
  virtual graphics::Rect rightViewRectForBounds(const graphics::Rect& bounds) const;
  // Draw the text (bullets when secure) or the placeholder in a rect.
  virtual void drawTextInRect(const graphics::Rect& rect, graphics::Context& context);
  virtual void drawPlaceholderInRect(const graphics::Rect& rect, graphics::Context& context);

  // --- Editing by the user (as the keyboard does) ---
  // Replaces `range` (UTF-16) with `replacement` when the delegate allows:
  // then the text changes, the change notification is posted and
  // EditingChanged sent. Returns whether the change was applied.
  bool replaceRange(TextRange range, const std::string& replacement);
  // The clear button: asks textFieldShouldClear, then empties the text.
  void clearText();

  // --- Insertion point and composition ---
  // Where typing inserts, in UTF-16 units (at the end after setText): the
  // selection's moving end. Setting it ends any selection.
  std::size_t insertionPoint() const { return caret_; }
  void setInsertionPoint(std::size_t offset);
  // The composition's part of the text, while an input method composes.
  std::optional<TextRange> markedTextRange() const { return marked_; }
  // The caret and composition lines as drawn now.
  const TextCaret& caret() const { return caretMarks_; }

  // --- TextInput ---
  bool hasText() const override { return !text_.empty(); }
  // Inserts at the insertion point (in place of a composition, which it
  // commits); "\n" is the return key.
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // The composition stands in the text, marked, without asking the
  // delegate; a secure field takes none (its text arrives committed).
  void setMarkedText(const std::string& marked) override;
  void unmarkText() override;
  bool hasMarkedText() const override { return marked_.has_value(); }
  std::optional<graphics::Rect> caretRect() const override;
  // The lines the text is drawn in (UTF-16 offsets): one, as a field does
  // not wrap, unless the text holds line breaks.
  std::vector<graphics::TextLine> textLines() const;
  std::optional<std::string> textForCopy() const override;
  bool hidesItsText() const override { return secure_; }
  // Shift with an arrow, Home or End moves the selection's moving end;
  // without it a move ends the selection (at its edge for Left and Right).
  bool handleKey(Key key, KeyModifiers modifiers) override;
  TextRange selectedTextRange() const override;
  // Clamped to the text and to whole characters.
  void setSelectedTextRange(TextRange range) override;
  bool canPerformEditAction(EditAction action) const override;
  bool performEditAction(EditAction action) override;
  // Focuses the field first; the caret goes where the press landed unless
  // it landed in the selection.
  void showEditMenuAtPoint(graphics::Point point) override;

  // --- Responder ---
  bool canBecomeFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;
  bool resignFirstResponder() override;

  void layoutSubviews() override;
  void drawRect(const graphics::Rect& rect, graphics::Context& context) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void tintColorDidChange() override;
  void didMoveToWindow() override;

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool showsView(TextFieldViewMode mode) const;
  void returnKey();
  void postNotification(const char* name);
  // After a change by the user: redraw, announce, send EditingChanged.
  void textDidChange();
  // The text as drawn (bullets when secure: one per UTF-16 unit, so
  // offsets carry over).
  std::string shownText() const;
  // Where the line of text lies within `rect` while drawn: vertically
  // centred, and shifted left by the scroll while editing a text wider than
  // `rect` (then laid out from the left).
  graphics::Rect lineRectInRect(const graphics::Rect& rect, const std::string& shown,
                                graphics::TextAlignment* alignment) const;
  // The caret's rect for an offset, in the field's coordinates.
  graphics::Rect caretRectForOffset(std::size_t offset) const;
  // Scrolls a long text so the caret stays in sight, then shows the caret
  // and the composition's mark where they are now (or hides them when not
  // editing).
  void updateCaret();
  std::size_t offsetAtPoint(graphics::Point p) const;
  // Moves the insertion point, ending any selection.
  void moveInsertionPoint(std::size_t offset);
  // Moves only the selection's moving end.
  void extendSelection(std::size_t offset);

  std::string text_;
  std::string placeholder_;
  graphics::Font font_ = graphics::Font::systemFont(17);
  graphics::Color textColor_ = graphics::kBlackColor;
  graphics::TextAlignment alignment_ = graphics::TextAlignment::Left;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  bool clearsOnBeginEditing_ = false;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> leftView_;
  TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never;
  std::shared_ptr<View> rightView_;
  TextFieldViewMode rightViewMode_ = TextFieldViewMode::Never;
  std::shared_ptr<Button> clearButton_;
  bool secure_ = false;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
  TextAutocorrectionType autocorrection_ = TextAutocorrectionType::Default;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
  // The selection runs from the anchor to the caret; equal, nothing is
  // selected.
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  // A drag that began on the focused field selects; its tap does not then
  // move the caret.
  bool dragging_ = false;
  std::size_t dragAnchor_ = 0;
  std::optional<TextRange> marked_;
  double scrollX_ = 0;
  TextCaret caretMarks_;
};

}  // namespace platform::ui
