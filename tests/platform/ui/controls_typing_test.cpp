// Typing on the desktop: the keyboard panel with the focused input's
// accessory view, the insertion caret, an input method's composition in a
// field, and the characters a pad keyboard offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "core_fixture.h"
#include "platform/base/notification_center.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/keyboard_window.h"

namespace platform::ui {
namespace {

namespace g = platform::graphics;
using testing::colorNear;
using testing::ControlsTest;

// Colour the caret is expected to be drawn in; the caret test compares against it with a tolerance
// of 0.1.
constexpr g::Color kCaretBlue{0, 0.478, 1, 1};
// Colour expected on the keyboard panel itself, below whatever accessory view sits on top of it.
constexpr g::Color kPanelGrey{209 / 255.0, 213 / 255.0, 219 / 255.0, 1};

// Adds observer cleanup and the point conversions the typing tests need to read the snapshots
// taken from the fixture's display.
class TypingTest : public ControlsTest {
 protected:
  // Observers hold the tests' locals: gone before they are, even when a
  // test stops at a failed assertion.
  void TearDown() override {
    base::NotificationCenter::defaultCenter().removeObserver(this);
    ControlsTest::TearDown();
  }
  g::Color pixel(g::Image& shot, g::Point p) {
    // Points become device pixels by the snapshot's scale, truncated: at scale 2, the point (10,
    // 332) reads pixel (20, 664).
    return shot.pixelColor(static_cast<int>(p.x * shot.scale()), static_cast<int>(p.y * shot.scale()));
  }
  // A point of a view in the keyboard's window, in screen points.
  g::Point onKeyboard(const std::shared_ptr<View>& view, g::Point local) {
    const auto& window = detail::KeyboardWindow::shared().window();
    // The accessory view lives in the keyboard's own window, so converting to nullptr gives window
    // coordinates, and the window's origin is added to reach screen points where the display can
    // tap.
    const g::Point inWindow = view->convertPointTo(local, nullptr);
    return {inWindow.x + window->frame().origin.x, inWindow.y + window->frame().origin.y};
  }
  // The caret's middle on screen.
  g::Point caretPoint(const std::shared_ptr<View>& view, const TextCaret& caret) {
    // The centre of the caret's frame, converted out of the view, is where the caret's colour is
    // sampled and its x compared with text widths.
    return view->convertPointTo(g::center(caret.frame()), nullptr);
  }
};

// Moving the first responder between two inputs swaps the accessory shown on the keyboard and
// re-announces the keyboard's frame with the new accessory's height.
TEST_F(TypingTest, FocusedInputsAccessoryRidesOnTopOfTheKeyboard) {
  auto field = View::create<TextField>({{0, 94}, {320, 38}});
  auto notes = View::create<TextView>({{0, 150}, {320, 100}});
  root_->addSubview(field);
  root_->addSubview(notes);
  auto bar = View::create<View>({{0, 0}, {320, 40}});
  bar->setBackgroundColor(g::makeColor(0.8, 0.1, 0.1));
  auto next = Button::buttonWithType(ButtonType::Custom);
  next->setFrame({{200, 0}, {120, 40}});
  int nexts = 0;
  // Tapping the bar's button moves focus to the text view, which must bring in that view's own
  // accessory in place of the bar.
  next->addAction([&](Control&) {
    ++nexts;
    notes->becomeFirstResponder();
  }, kControlEventTouchUpInside);
  bar->addSubview(next);
  field->setInputAccessoryView(bar);
  auto tall = View::create<View>({{0, 0}, {320, 60}});
  tall->setBackgroundColor(g::makeColor(0.1, 0.6, 0.1));
  notes->setInputAccessoryView(tall);

  // Each keyboard-will-show notification appends its end frame, so the count shows how many times
  // the keyboard was announced.
  std::vector<g::Rect> announced;
  base::NotificationCenter::defaultCenter().addObserver(this, kKeyboardWillShowNotification, nullptr,
                                                        [&](const base::Notification& n) {
    announced.push_back(keyboardFrame(n.userInfo, kKeyboardFrameEndUserInfoKey));
  });

  display_->tap(screenCenter(field));
  ASSERT_TRUE(field->isFirstResponder());
  ASSERT_EQ(announced.size(), 1u);
  // The announced frame includes the bar: 216 + 40 = 256 high, starting at 568 - 256 = 312.
  EXPECT_EQ(announced[0], g::makeRect(0, 568 - 216 - 40, 320, 256)) << "the keyboard's frame covers the bar";
  // Stepping just past the animation's duration lets the panel finish sliding in before the pixels
  // are read.
  display_->step(kKeyboardAnimationDuration + 0.05);
  auto shot = display_->snapshot();
  // Row 332 is the middle of the bar (312 to 352), row 468 lies in the panel, and row 307 is just
  // above the bar.
  EXPECT_TRUE(colorNear(pixel(shot, {10, 568 - 216 - 20}), g::makeColor(0.8, 0.1, 0.1))) << "the bar";
  EXPECT_TRUE(colorNear(pixel(shot, {10, 568 - 100}), kPanelGrey)) << "the keyboard panel below it";
  EXPECT_TRUE(colorNear(pixel(shot, {10, 568 - 216 - 45}), g::kWhiteColor)) << "the screen above";

  // The bar's button works where it is shown, and the text view's own
  // accessory takes the bar's place, with the new height announced.
  display_->tap(onKeyboard(next, {60, 20}));
  EXPECT_EQ(nexts, 1);
  ASSERT_TRUE(notes->isFirstResponder());
  ASSERT_EQ(announced.size(), 2u);
  // The taller accessory gives 216 + 60 = 276, so the frame now starts at 568 - 276 = 292.
  EXPECT_EQ(announced[1], g::makeRect(0, 568 - 216 - 60, 320, 276));
  // The replaced bar is taken out of the view tree, not only hidden.
  EXPECT_EQ(bar->superview(), nullptr);
  display_->step(kKeyboardAnimationDuration + 0.05);
  shot = display_->snapshot();
  // Row 302 is the middle of the 60-point accessory (292 to 352).
  EXPECT_TRUE(colorNear(pixel(shot, {10, 568 - 216 - 50}), g::makeColor(0.1, 0.6, 0.1)));

  // Done: the keyboard slides away with its accessory.
  ASSERT_TRUE(notes->resignFirstResponder());
  display_->step(kKeyboardAnimationDuration + 0.05);
  shot = display_->snapshot();
  // Both the panel row and the accessory row are white again once the slide-out has run its
  // course.
  EXPECT_TRUE(colorNear(pixel(shot, {10, 568 - 100}), g::kWhiteColor));
  EXPECT_TRUE(colorNear(pixel(shot, {10, 568 - 216 - 50}), g::kWhiteColor));
  EXPECT_TRUE(detail::KeyboardWindow::shared().window()->isHidden());
}

// The caret sits at the insertion point, blinks on the clock, follows arrow, Home and delete keys
// and taps, and is hidden when the field stops editing.
TEST_F(TypingTest, CaretStandsWhereTypingInsertsAndBlinks) {
  auto field = View::create<TextField>({{0, 94}, {320, 38}});
  root_->addSubview(field);
  display_->tap(screenCenter(field));
  display_->typeText("13800");
  display_->settle();
  const TextCaret& caret = field->caret();
  ASSERT_TRUE(caret.isShown());
  auto shot = display_->snapshot();
  const g::Point atEnd = caretPoint(field, caret);
  // The field's text starts at its left edge, so after typing the caret's x matches the width of
  // "13800" to within 1.5 points.
  EXPECT_NEAR(atEnd.x, g::textSize("13800", field->font()).width, 1.5);
  EXPECT_TRUE(colorNear(pixel(shot, atEnd), kCaretBlue, 0.1)) << "the caret is drawn";

  // Blinks off, then on.
  display_->step(kCaretBlinkInterval + 0.05);
  shot = display_->snapshot();
  EXPECT_FALSE(caret.isOnNow());
  EXPECT_TRUE(colorNear(pixel(shot, atEnd), g::kWhiteColor, 0.1));
  display_->step(kCaretBlinkInterval + 0.05);
  EXPECT_TRUE(caret.isOnNow());

  // The arrow keys move it, and typing goes in where it stands.
  display_->pressKey(Key::Left);
  display_->pressKey(Key::Left);
  // Two steps left from the end of the five characters leave the insertion point at 3.
  EXPECT_EQ(field->insertionPoint(), 3u);
  EXPECT_TRUE(caret.isOnNow()) << "solid again after a move";
  EXPECT_NEAR(caretPoint(field, caret).x, g::textSize("138", field->font()).width, 1.5);
  // "138" + "9" + "00": the character goes in at index 3 and the caret moves to 4.
  display_->typeText("9");
  EXPECT_EQ(field->text(), "138900");
  // Backspace removes the 9 before the caret and Delete the 0 after it, leaving "1380".
  display_->pressKey(Key::Backspace);
  display_->pressKey(Key::Delete);
  EXPECT_EQ(field->text(), "1380");
  display_->pressKey(Key::Home);
  display_->typeText("+");
  EXPECT_EQ(field->text(), "+1380");

  // A tap in the text puts the caret at the nearest boundary.
  const double between = g::textSize("+13", field->font()).width;
  display_->tap(field->convertPointTo({between + 1, 19}, nullptr));
  EXPECT_EQ(field->insertionPoint(), 3u);

  // Not editing: no caret.
  field->resignFirstResponder();
  EXPECT_FALSE(caret.isShown());
}

// In a multi-line text view, Up and Down move between lines, Home and Right move within one, and
// the caret is drawn after the text-container inset.
TEST_F(TypingTest, TextViewCaretMovesByCharacterAndLine) {
  auto notes = View::create<TextView>({{10, 80}, {300, 180}});
  notes->setFont(g::Font::systemFont(16));
  root_->addSubview(notes);
  ASSERT_TRUE(notes->becomeFirstResponder());
  display_->typeText("first\nsecond");
  display_->pressKey(Key::Up);
  // From index 12, the end of "second", Up lands somewhere on "first", whose end is index 5.
  EXPECT_LE(notes->insertionPoint(), 5u) << "up lands on the first line";
  display_->pressKey(Key::End);
  display_->pressKey(Key::Up);
  display_->pressKey(Key::Home);
  // Home has put the caret at index 0, so ">" goes before "first".
  display_->typeText(">");
  EXPECT_EQ(notes->text(), ">first\nsecond");
  display_->pressKey(Key::Right);
  display_->pressKey(Key::Right);
  // Two steps right from index 1 put "_" at index 3.
  display_->typeText("_");
  EXPECT_EQ(notes->text(), ">fi_rst\nsecond");
  ASSERT_TRUE(notes->caret().isShown());
  const g::Rect caret = notes->caret().frame();
  EXPECT_NEAR(caret.origin.x + caret.size.width / 2,
              notes->textContainerInset().left + g::textSize(">fi_", notes->font()).width, 1.5);
  display_->pressKey(Key::Down);
  display_->pressKey(Key::Down);
  // ">fi_rst" (7) + newline (1) + "second" (6) = 14: the second Down, pressed on the last line,
  // goes to the end of the text.
  EXPECT_EQ(notes->insertionPoint(), 14u) << "down from the last line goes to the end";
}

// Marked text from an input method is shown underlined and kept out of the delegate's change
// checks until insertText commits it.
TEST_F(TypingTest, FieldShowsCompositionMarkedUntilCommitted) {
  auto field = View::create<TextField>({{0, 94}, {320, 38}});
  field->setFont(g::Font::systemFont(16));
  root_->addSubview(field);
  std::vector<std::string> asked;
  // Records the text of each change the field asks its delegate about and allows them all.
  class Recorder : public TextFieldDelegate {
   public:
    explicit Recorder(std::vector<std::string>& asked) : asked_(asked) {}
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string& text) override {
      asked_.push_back(text);
      return true;
    }
    std::vector<std::string>& asked_;
  };
  auto delegate = std::make_shared<Recorder>(asked);
  field->setDelegate(delegate);
  ASSERT_TRUE(field->becomeFirstResponder());
  display_->typeText("昵称");
  // What the window's text-editing events give the first responder.
  field->setMarkedText("ni");
  // The second marked string replaces the first instead of adding to it.
  field->setMarkedText("ni hao");
  EXPECT_EQ(field->text(), "昵称ni hao");
  // Ranges count characters, not bytes: two committed CJK characters, then the six characters of
  // "ni hao", so the caret is at 2 + 6 = 8.
  EXPECT_EQ(field->markedTextRange(), (TextRange{2, 6}));
  EXPECT_EQ(field->insertionPoint(), 8u);
  display_->settle();
  auto shot = display_->snapshot();
  // The mark: a line under the composition only.
  const double left = g::textSize("昵称", field->font()).width;
  const double right = g::textSize("昵称ni hao", field->font()).width;
  // With the line centred in the 38-point field, its bottom lies at 94 + (38 + lineHeight) / 2;
  // taking 0.5 off samples inside that last row.
  const double lineBottom = 94 + (38 + field->font().lineHeight()) / 2 - 0.5;
  EXPECT_TRUE(colorNear(pixel(shot, {(left + right) / 2, lineBottom}), g::kBlackColor, 0.1)) << "marked";
  EXPECT_TRUE(colorNear(pixel(shot, {left / 2, lineBottom}), g::kWhiteColor, 0.1)) << "committed text is not";

  field->insertText("你好");  // the input method commits its choice
  EXPECT_EQ(field->text(), "昵称你好");
  EXPECT_FALSE(field->markedTextRange());
  // The delegate heard the typed word and the commit, but never either setMarkedText call.
  EXPECT_EQ(asked, (std::vector<std::string>{"昵称", "你好"})) << "only committed text is asked about";
  display_->settle();
  shot = display_->snapshot();
  EXPECT_TRUE(colorNear(pixel(shot, {(left + right) / 2, lineBottom}), g::kWhiteColor, 0.1)) << "mark gone";

  // A secure field takes no composition.
  field->setSecureTextEntry(true);
  // With secure entry on, the marked text is dropped and the text stays as it was.
  field->setMarkedText("mi");
  EXPECT_EQ(field->text(), "昵称你好");
}

// Phone and number pads filter what reaches the field: the phone pad keeps digits, '+', ',' and
// '#' and turns full-width digits into ASCII, the number pad keeps digits only, and other types
// keep everything.
TEST_F(TypingTest, PadKeyboardsTypeOnlyWhatTheyOffer) {
  struct Case {
    KeyboardType type;
    std::string typed;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {KeyboardType::PhonePad, "138abc0013", "1380013"},
      {KeyboardType::PhonePad, "tel: +86 138-0013,8000#", "+861380013,8000#"},
      {KeyboardType::PhonePad, "１３８", "138"},  // a full-width input method's digits
      {KeyboardType::NumberPad, "12a3+*", "123"},
      {KeyboardType::NumberPad, "验证码", ""},
      {KeyboardType::Default, "昵称 ab1", "昵称 ab1"},
      {KeyboardType::ASCIICapable, "pass word", "pass word"},
  };
  for (const auto& c : cases) {
    // A fresh field for each case keeps earlier text out, and it is removed at the end so only one
    // field is ever in the root.
    auto field = View::create<TextField>({{0, 94}, {320, 38}});
    field->setKeyboardType(c.type);
    root_->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    display_->typeText(c.typed);  // typed or pasted alike
    EXPECT_EQ(field->text(), c.kept) << c.typed;
    field->removeFromSuperview();
  }
  // A text view with a number pad too.
  auto notes = View::create<TextView>({{0, 94}, {320, 100}});
  notes->setKeyboardType(KeyboardType::NumberPad);
  root_->addSubview(notes);
  ASSERT_TRUE(notes->becomeFirstResponder());
  display_->typeText("4a2");
  EXPECT_EQ(notes->text(), "42");
}

}  // namespace
}  // namespace platform::ui
