// Selecting text in fields and text views: by keys, drag, double tap and
// the edit menu; copy, cut and paste through the pasteboard; a secure field
// that never copies. The bus's side is in the app's accessibility tests.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/graphics/text.h"
#include "platform/ui/content_views/edit_menu.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/pasteboard.h"

namespace platform::ui {
namespace {

namespace g = platform::graphics;
using testing::ControlsTest;

class TextSelectionTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The pasteboard and the shared edit menu outlive each test, so each test starts with the
    // pasteboard emptied.
    Pasteboard::general().setString("");
  }
  void TearDown() override {
    // The menu is hidden and the pasteboard emptied again so nothing carries into the next test.
    EditMenu::shared()->hideMenu();
    Pasteboard::general().setString("");
    ControlsTest::TearDown();
  }
  // Builds a 320×38 field at y 94 under root_, sets its text and makes it first responder. EXPECT
  // is used rather than ASSERT because ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<TextField> focusedField(const std::string& text) {
    auto field = View::create<TextField>({{0, 94}, {320, 38}});
    root_->addSubview(field);
    field->setText(text);
    EXPECT_TRUE(field->becomeFirstResponder());
    return field;
  }
  // Where the caret stands before UTF-16 offset `offset`, on screen.
  g::Point pointAtOffset(const std::shared_ptr<TextField>& field, const std::string& text, std::size_t offset) {
    // x is the drawn width of the first offset UTF-16 units in the field's font, measured from the
    // field's left edge with no inset, and y 19 is half the 38-point height; for example, offset 0
    // gives x 0.
    const double x = g::textSize(base::utf16Prefix(text, offset), field->font()).width;
    return field->convertPointTo({x, 19}, nullptr);
  }
  void longPress(g::Point p) {
    display_->touchDown(p);
    // The touch is held 0.7 s before the lift, then the display is settled before the menu is
    // examined.
    display_->step(0.7);
    display_->touchUp(p);
    display_->settle();
  }
  std::vector<std::string> menuTitles() {
    std::vector<std::string> titles;
    for (EditAction action : EditMenu::shared()->actions()) titles.emplace_back(editActionTitle(action));
    return titles;
  }
  static std::string selected(const TextInput& input, const std::string& text) {
    const TextRange range = input.selectedTextRange();
    // The selected text, cut out of text by UTF-16 offsets.
    return base::utf16Substring(text, range.location, range.length);
  }
};

TEST_F(TextSelectionTest, KeysSelectAndTheShortcutsCopyCutAndPasteTheSelection) {
  auto field = focusedField("YT200000023");
  // In "YT200000023" (11 units), two Shift+Left presses from the end select {9, 2}, which is "23".
  display_->pressKey(Key::Left, {.shift = true});
  display_->pressKey(Key::Left, {.shift = true});
  EXPECT_EQ(selected(*field, field->text()), "23");
  EXPECT_FALSE(field->caret().isShown()) << "a selection stands in for the caret";
  EXPECT_EQ(field->caret().selectionRects().size(), 1u);

  ASSERT_TRUE(display_->performEditAction(EditAction::Copy));
  EXPECT_EQ(Pasteboard::general().string(), "23") << "the selection, not the whole field";
  display_->typeText("99");
  EXPECT_EQ(field->text(), "YT200000099") << "typing replaces the selection";

  // Shift+Home extends the selection from the caret at 11 back to 0, and a plain Left then
  // collapses it to the start.
  display_->pressKey(Key::Home, {.shift = true});
  display_->pressKey(Key::Left);
  EXPECT_EQ(field->selectedTextRange(), (TextRange{0, 0})) << "Left without Shift stops at the selection's start";

  ASSERT_TRUE(display_->performEditAction(EditAction::SelectAll));
  ASSERT_TRUE(display_->performEditAction(EditAction::Cut));
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(Pasteboard::general().string(), "YT200000099");
  // After the cut, each of the two pastes inserts the whole 11-character string.
  ASSERT_TRUE(display_->performEditAction(EditAction::Paste));
  ASSERT_TRUE(display_->performEditAction(EditAction::Paste));
  EXPECT_EQ(field->text(), "YT200000099YT200000099");

  // Backspace and Delete take a selection out whole.
  display_->pressKey(Key::Left, {.shift = true});
  display_->pressKey(Key::Left, {.shift = true});
  // Two units are selected from the end, "99", so Backspace removes both and leaves
  // "YT200000099YT2000000".
  display_->pressKey(Key::Backspace);
  EXPECT_EQ(field->text(), "YT200000099YT2000000");
}

TEST_F(TextSelectionTest, PastingKeepsOnlyWhatTheKeyboardOffers) {
  auto field = focusedField("");
  field->setKeyboardType(KeyboardType::NumberPad);
  Pasteboard::general().setString("电话 138-0013-8000");
  // Only the digits survive; the label characters, the space and the hyphens are dropped, leaving
  // 13800138000.
  ASSERT_TRUE(display_->performEditAction(EditAction::Paste));
  EXPECT_EQ(field->text(), "13800138000");
}

TEST_F(TextSelectionTest, ASecureFieldNeverCopies) {
  auto field = focusedField("123456");
  field->setSecureTextEntry(true);
  // Select All still works on a secure field; only copying and cutting are refused, and the
  // pasteboard is left without a string.
  ASSERT_TRUE(display_->performEditAction(EditAction::SelectAll));
  EXPECT_EQ(field->selectedTextRange(), (TextRange{0, 6}));
  EXPECT_FALSE(field->canPerformEditAction(EditAction::Copy));
  EXPECT_FALSE(field->canPerformEditAction(EditAction::Cut));
  EXPECT_FALSE(display_->performEditAction(EditAction::Copy));
  EXPECT_FALSE(display_->performEditAction(EditAction::Cut));
  EXPECT_FALSE(field->textForCopy());
  EXPECT_FALSE(Pasteboard::general().hasString());
  EXPECT_EQ(field->text(), "123456");

  longPress(screenCenter(field));
  EXPECT_FALSE(EditMenu::shared()->isShown()) << "with all selected only copy and cut would apply, and neither does";
  // With the caret at the end instead of a full selection, the menu appears with two items.
  display_->pressKey(Key::End);
  longPress(screenCenter(field));
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"选择", "全选"}));
}

TEST_F(TextSelectionTest, ADragSelectsAndADoubleTapTakesAWord) {
  const std::string text = "parcel YT200000023 ready";
  auto field = focusedField(text);
  // The touch goes down at offset 2, moves through 4 to 6 and lifts there, which gives selection
  // {2, 4}.
  display_->touchDown(pointAtOffset(field, text, 2));
  display_->touchMove(pointAtOffset(field, text, 4));
  display_->touchMove(pointAtOffset(field, text, 6));
  display_->touchUp(pointAtOffset(field, text, 6));
  display_->settle();
  EXPECT_EQ(field->selectedTextRange(), (TextRange{2, 4})) << "the tap that ends a drag keeps its selection";

  // Both taps at offset 12 fall inside "YT200000023", which spans offsets 7 to 18, and the double
  // tap selects that whole word.
  display_->tap(pointAtOffset(field, text, 12));
  display_->tap(pointAtOffset(field, text, 12));
  EXPECT_EQ(selected(*field, text), "YT200000023");

  // Chinese words by ICU's dictionary.
  auto notes = View::create<TextView>({{0, 200}, {320, 120}});
  root_->addSubview(notes);
  notes->setText("包裹已经取件");
  ASSERT_TRUE(notes->becomeFirstResponder());
  // The insertion point at 1 lies inside the first two-character word, and Select takes that word
  // whole.
  notes->setInsertionPoint(1);
  ASSERT_TRUE(notes->performEditAction(EditAction::Select));
  EXPECT_EQ(selected(*notes, notes->text()), "包裹");
}

TEST_F(TextSelectionTest, TheEditMenuOffersWhatAppliesAndPerformsIt) {
  auto field = focusedField("13800138000");
  longPress(screenCenter(field));
  // A long press on a field with nothing selected offers two items; the second is checked below by
  // its label and selects all when tapped.
  ASSERT_TRUE(EditMenu::shared()->isShownForInput(*field));
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"选择", "全选"}));
  EXPECT_EQ(EditMenu::shared()->window(), field->window());

  // Its items are buttons a tap presses.
  const auto& items = EditMenu::shared()->subviews();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->accessibilityLabel(), "全选");
  EXPECT_TRUE(items[1]->accessibilityTraits() & kAccessibilityTraitButton);
  // The tap goes to the item's center on screen; afterwards all 11 units are selected and the menu
  // is gone.
  display_->tap(screenCenter(items[1]));
  EXPECT_EQ(field->selectedTextRange(), (TextRange{0, 11}));
  EXPECT_FALSE(EditMenu::shared()->isShown());

  longPress(screenCenter(field));
  // With everything selected, the menu offers two other items, and pressing Copy keeps the
  // selection.
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"剪切", "拷贝"}));
  ASSERT_TRUE(EditMenu::shared()->pressAction(EditAction::Copy));
  EXPECT_EQ(field->selectedTextRange(), (TextRange{0, 11})) << "copying keeps the selection";
  display_->pressKey(Key::End);
  longPress(screenCenter(field));
  EXPECT_EQ(menuTitles(), (std::vector<std::string>{"粘贴", "选择", "全选"}));
  // With the caret at the end, Paste appends the 11 copied digits, 22 in all.
  ASSERT_TRUE(EditMenu::shared()->pressAction(EditAction::Paste));
  EXPECT_EQ(field->text(), "1380013800013800138000");

  // A secondary click shows it too; leaving the field hides it.
  display_->secondaryClick(screenCenter(field));
  EXPECT_TRUE(EditMenu::shared()->isShownForInput(*field));
  field->resignFirstResponder();
  EXPECT_FALSE(EditMenu::shared()->isShown());
}

TEST_F(TextSelectionTest, TextViewsSelectByLine) {
  auto notes = View::create<TextView>({{10, 80}, {300, 180}});
  notes->setFont(g::Font::systemFont(16));
  root_->addSubview(notes);
  ASSERT_TRUE(notes->becomeFirstResponder());
  // The typed text makes two lines: "first\n" is offsets 0 to 5 and "second" is 6 to 11.
  display_->typeText("first\nsecond");
  display_->pressKey(Key::Home);
  // From offset 0, Shift+Down extends the selection to 6, the start of the second line.
  display_->pressKey(Key::Down, {.shift = true});
  EXPECT_EQ(notes->selectedTextRange(), (TextRange{0, 6})) << "Shift+Down reaches the second line";
  // Shift+End extends the selection to 12, so it covers parts of both lines and draws two rects.
  display_->pressKey(Key::End, {.shift = true});
  EXPECT_EQ(notes->caret().selectionRects().size(), 2u) << "one highlight a line";
  ASSERT_TRUE(display_->performEditAction(EditAction::Cut));
  // The cut text must start with the first line and its line end; value_or covers a pasteboard
  // that holds no string.
  EXPECT_EQ(Pasteboard::general().string().value_or("").substr(0, 6), "first\n");

  // Leaving ends the selection.
  notes->resignFirstResponder();
  EXPECT_EQ(notes->selectedTextRange().length, 0u);
}

// A clipboard far larger than any form's text: asking whether Paste applies
// copies none of it, a paste reads only what the input can take, and the
// input keeps its bound (whole characters) and answers the next key at once.
TEST_F(TextSelectionTest, AHugeClipboardPastesOnlyWhatTheInputHolds) {
  // Holds the text the callbacks serve, how many has-string checks were made, and the byte limit
  // of each read.
  struct Clipboard {
    std::string text;
    int asked = 0;
    std::vector<std::size_t> reads;
  } clipboard;
  // Connects the pasteboard to three callbacks: a read that logs its limit and returns at most
  // maxBytes bytes of the text, a write, and a has-string check that counts how often it is asked.
  Pasteboard::general().connect(
      [&](std::size_t maxBytes) -> std::optional<std::string> {
        clipboard.reads.push_back(maxBytes);
        return utf8PrefixOfAtMost(clipboard.text, maxBytes);
      },
      [&](const std::string& text) { clipboard.text = text; },
      [&] {
        ++clipboard.asked;
        return !clipboard.text.empty();
      });
  const struct {
    const char* name;
    std::string unit;  // repeated to 10 MB
  } clipboards[] = {{"Latin", "parcel 0123456789\n"}, {"Chinese", "快递柜取件码"}, {"surrogate pairs", "\U0001F4E6"}};
  for (const auto& c : clipboards) {
    SCOPED_TRACE(c.name);
    clipboard.text.clear();
    while (clipboard.text.size() < (10u << 20)) clipboard.text += c.unit;
    struct Input {
      std::shared_ptr<View> view;
      TextInput* input;
      std::function<std::string()> text;
      std::size_t limit;
    };
    auto field = focusedField("");
    auto view = View::create<TextView>({{0, 140}, {320, 200}});
    root_->addSubview(view);
    // Each input comes with its text getter and its bound in UTF-16 units.
    const Input inputs[] = {{field, field.get(), [field] { return field->text(); }, kMaxTextFieldEditLength},
                            {view, view.get(), [view] { return view->text(); }, kMaxTextViewEditLength}};
    for (const auto& in : inputs) {
      ASSERT_TRUE(in.view->becomeFirstResponder());
      clipboard.reads.clear();
      clipboard.asked = 0;
      // Answering whether Paste applies must use the has-string check alone: it is asked at least
      // once, and nothing is read.
      ASSERT_TRUE(in.input->canPerformEditAction(EditAction::Paste));
      EXPECT_GE(clipboard.asked, 1);
      EXPECT_TRUE(clipboard.reads.empty()) << "asking whether Paste applies read the clipboard";
      ASSERT_TRUE(in.input->performEditAction(EditAction::Paste));
      // The paste makes exactly one read, capped at kMaxPasteBytes.
      ASSERT_EQ(clipboard.reads.size(), 1u);
      EXPECT_LE(clipboard.reads[0], kMaxPasteBytes);
      const std::string held = in.text();
      const std::size_t length = base::utf16Length(held);
      EXPECT_LE(length, in.limit);
      // The text must fill to within one unit of the bound and stay valid UTF-8, so no partial
      // character is kept.
      EXPECT_GE(length + 1, in.limit) << "filled to its bound, less at most half a pair";
      EXPECT_TRUE(base::isValidUtf8(held));
      // Once the input is full, a further insert leaves the text as it was.
      in.input->insertText("x");
      EXPECT_EQ(in.text(), held) << "a key past the bound adds nothing";
      display_->settle();
      in.view->resignFirstResponder();
    }
    // Both inputs are removed so that the next clipboard case starts with fresh ones.
    field->removeFromSuperview();
    view->removeFromSuperview();
  }
  // Disconnected because the callbacks capture the local clipboard by reference.
  Pasteboard::general().connect(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace platform::ui
