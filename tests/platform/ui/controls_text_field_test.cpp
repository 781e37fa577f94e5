/*
 * Covers editing in TextField and TextView: typing limited by a delegate, UTF-16 ranges, the clear
 * button, rect hooks for subclasses, and how an uncommitted input-method composition ends.
 * TextFieldTest adds a phone-pad field under root_ and records, in order, the begin, change and
 * end notifications posted for that field, so tests can count change notifications and check which
 * came first and last. LimitDelegate decides each proposed change by building the resulting text
 * and measuring it in UTF-16 units.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/base/notification_center.h"
#include "platform/base/strings.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/keyboard.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

// Accepts a change only while the text stays within `limit` UTF-16 units,
// as the screens' input acceptors do; records the ranges asked about.
class LimitDelegate : public TextFieldDelegate {
 public:
  explicit LimitDelegate(std::size_t limit) : limit_(limit) {}
  bool textFieldShouldChangeCharactersInRange(TextField& field, TextRange range,
                                              const std::string& replacement) override {
    ranges.push_back(range);
    // The proposed text is the current text with range replaced, in UTF-16 offsets: with limit 11
    // and "13900001234" (11 units), typing at {11, 0} would give 12 units and is refused.
    std::string next = base::utf16ReplaceRange(field.text(), range.location, range.length, replacement);
    return base::utf16Length(next) <= limit_;
  }
  bool textFieldShouldReturn(TextField& field) override {
    ++returns;
    // Resigning here ends editing, which posts the end notification that the first test expects
    // last.
    field.resignFirstResponder();
    return true;
  }
  std::vector<TextRange> ranges;
  int returns = 0;

 private:
  std::size_t limit_;
};

class TextFieldTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    field_ = View::create<TextField>({{0, 94}, {320, 38}});
    field_->setPlaceholder("请输入手机号码");
    field_->setKeyboardType(KeyboardType::PhonePad);
    root_->addSubview(field_);
    auto& center = base::NotificationCenter::defaultCenter();
    for (const char* name : {kTextFieldTextDidBeginEditingNotification, kTextFieldTextDidChangeNotification,
                             kTextFieldTextDidEndEditingNotification}) {
      std::string n = name;
      // Each observer is keyed to this fixture, filtered to field_, and captures the name it was
      // registered for, so posted_ keeps the names in order of arrival.
      center.addObserver(this, n, field_.get(), [this, n](const base::Notification&) { posted_.push_back(n); });
    }
  }
  void TearDown() override {
    // The callbacks capture this, so they are removed from the process-wide default center before
    // the fixture goes away.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    ControlsTest::TearDown();
  }
  std::shared_ptr<TextField> field_;
  std::vector<std::string> posted_;
};

TEST_F(TextFieldTest, DelegateStopsInputPastTheLimit) {
  auto limit = std::make_shared<LimitDelegate>(11);
  field_->setDelegate(limit);
  display_->tap(screenCenter(field_));
  ASSERT_TRUE(field_->isFirstResponder());
  EXPECT_TRUE(field_->isEditing());
  EXPECT_TRUE(Keyboard::isVisible());

  // Thirteen digits are typed one key at a time; the twelfth and the thirteenth are each asked
  // about at {11, 0} and refused, so only the first eleven remain.
  for (char c : std::string("1390000123456")) display_->typeText(std::string(1, c));
  EXPECT_EQ(field_->text(), "13900001234");
  EXPECT_EQ(limit->ranges.back(), (TextRange{11, 0}));

  display_->pressKey(Key::Backspace);
  EXPECT_EQ(field_->text(), "1390000123");
  // Backspace asks about deleting the last unit, {10, 1}, and the delegate accepts it.
  EXPECT_EQ(limit->ranges.back(), (TextRange{10, 1}));

  display_->pressKey(Key::Return);
  EXPECT_EQ(limit->returns, 1);
  EXPECT_FALSE(field_->isFirstResponder());
  // One change notification per applied keystroke (11 typed, 1 deleted).
  std::size_t changes = std::count(posted_.begin(), posted_.end(), kTextFieldTextDidChangeNotification);
  EXPECT_EQ(changes, 12u);
  EXPECT_EQ(posted_.front(), kTextFieldTextDidBeginEditingNotification);
  EXPECT_EQ(posted_.back(), kTextFieldTextDidEndEditingNotification);
}

TEST_F(TextFieldTest, RangesCountUtf16UnitsAndCodeChangesAreSilent) {
  auto limit = std::make_shared<LimitDelegate>(100);
  field_->setDelegate(limit);
  // "蓝驿😀" is four UTF-16 units: one for each of the two CJK characters and two for the emoji.
  field_->setText("蓝驿😀");
  EXPECT_TRUE(posted_.empty()) << "setting the text by code posts nothing";
  ASSERT_TRUE(field_->becomeFirstResponder());
  // deleteBackward takes the whole pair at {2, 2}, never half of it.
  field_->deleteBackward();
  EXPECT_EQ(limit->ranges.back(), (TextRange{2, 2})) << "the emoji is one surrogate pair";
  EXPECT_EQ(field_->text(), "蓝驿");
  // The text goes in with one call, as a paste would.
  field_->insertText("a\nb");
  EXPECT_EQ(field_->text(), "蓝驿a b") << "a single-line field turns pasted line ends into spaces";
}

TEST_F(TextFieldTest, ClearButtonEmptiesTheFieldWhileEditing) {
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setText("13900001234");
  auto accessory = View::create<View>({{0, 0}, {320, 40}});
  field_->setInputAccessoryView(accessory);
  field_->layoutIfNeeded();
  // The subview count is taken while the field is not editing, so the check below can show that
  // exactly one view appears once it is.
  std::size_t before = field_->subviews().size();
  ASSERT_TRUE(field_->becomeFirstResponder());
  field_->layoutIfNeeded();
  ASSERT_EQ(field_->subviews().size(), before + 1) << "the clear button shows while editing";
  graphics::Rect clear = field_->clearButtonRectForBounds(field_->bounds());
  // The text rect makes room for the clear button: it is narrower than the 320-point width minus
  // the button's width.
  EXPECT_LT(field_->textRectForBounds(field_->bounds()).size.width, 320 - clear.size.width);
  // Tapping the button's center empties the field but keeps it editing, posts a change, and leaves
  // the accessory view in place.
  display_->tap(field_->convertPointTo(graphics::center(clear), nullptr));
  EXPECT_EQ(field_->text(), "");
  EXPECT_TRUE(field_->isFirstResponder());
  EXPECT_EQ(posted_.back(), kTextFieldTextDidChangeNotification);
  EXPECT_EQ(field_->inputAccessoryView(), accessory);
}

TEST_F(TextFieldTest, SubclassRectHooksPlaceText) {
  class InsetField : public TextField {
   public:
    // Text is inset 15 points on each side, and the placeholder is also limited to 15 points of
    // height.
    graphics::Rect textRectForBounds(const graphics::Rect& b) const override {
      return {{15, 0}, {b.size.width - 30, b.size.height}};
    }
    graphics::Rect placeholderRectForBounds(const graphics::Rect& b) const override {
      return {{15, 0}, {b.size.width - 30, 15}};
    }
  };
  auto field = View::create<InsetField>({{0, 0}, {320, 38}});
  // The base editingRectForBounds is expected to follow the overridden textRectForBounds, giving
  // 320 − 30 = 290 points of width at the full 38-point height.
  EXPECT_EQ(field->editingRectForBounds(field->bounds()), graphics::makeRect(15, 0, 290, 38))
      << "the editing rect follows the overridden text rect";
  EXPECT_EQ(field->placeholderRectForBounds(field->bounds()).size.height, 15);
}

// A composition the input method never committed ends with a tap in the
// field or with the end of editing: it goes in as typed text does, so the
// delegate decides (a refusal drops it) and what follows its answers (a
// button enabled by the text) stays right.
TEST_F(TextFieldTest, CompositionEndedByATapOrByLeavingAsksTheDelegate) {
  // Each case gives a name for the trace, the delegate's limit, whether a tap ends the composition
  // (otherwise resigning does), and the text expected afterwards. Limit 3 refuses because "ab"
  // plus the two composed characters is four units.
  struct Case {
    const char* name;
    std::size_t limit;
    bool byTap;
    const char* kept;
  } cases[] = {
      {"tap, accepted", 100, true, "ab你好"},
      {"tap, refused", 3, true, "ab"},
      {"leaving, accepted", 100, false, "ab你好"},
      {"leaving, refused", 3, false, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto limit = std::make_shared<LimitDelegate>(c.limit);
    field_->setDelegate(limit);
    field_->setText("ab");
    ASSERT_TRUE(field_->becomeFirstResponder());
    // The marked text already shows in text() before it is committed.
    field_->setMarkedText("你好");
    ASSERT_EQ(field_->text(), "ab你好");
    // Cleared so that only what ending the composition asks and posts is checked.
    limit->ranges.clear();
    posted_.clear();
    if (c.byTap) {
      // At the field's left edge: before "a"; a tap of its own, not the
      // second of a double tap with the case before.
      display_->step(0.5);
      // y 19 is half the field's 38-point height.
      display_->tap(field_->convertPointTo({1, 19}, nullptr));
      EXPECT_TRUE(field_->isFirstResponder());
      EXPECT_EQ(field_->insertionPoint(), 0u);
    } else {
      field_->resignFirstResponder();
    }
    EXPECT_EQ(field_->text(), c.kept);
    EXPECT_FALSE(field_->markedTextRange());
    // The delegate is asked exactly once, at {2, 0}: the composition is offered as an insertion
    // after "ab", not as a replacement of the marked range.
    EXPECT_EQ(limit->ranges, (std::vector<TextRange>{{2, 0}})) << "asked about the composition as typed text";
    EXPECT_EQ(std::count(posted_.begin(), posted_.end(), kTextFieldTextDidChangeNotification), 1);
    // Resigned so that the next case starts again from becomeFirstResponder.
    field_->resignFirstResponder();
  }
}

// The same for a text view: a tap in it, or leaving it, commits the
// composition through the delegate, which may refuse it.
TEST_F(ControlsTest, TextViewCompositionEndedByATapOrByLeavingAsksTheDelegate) {
  class Refusing : public TextViewDelegate {
   public:
    // Refuses any text that contains "x", so "hao" and "lai" go in and "xie" and "xin" are
    // dropped.
    bool textViewShouldChangeTextInRange(TextView&, TextRange, const std::string& text) override {
      asked.push_back(text);
      return text.find("x") == std::string::npos;
    }
    std::vector<std::string> asked;
  };
  auto refusing = std::make_shared<Refusing>();
  auto textView = View::create<TextView>({{10, 80}, {300, 180}});
  textView->setDelegate(refusing);
  root_->addSubview(textView);
  ASSERT_TRUE(textView->becomeFirstResponder());
  for (const char* composed : {"hao", "xie"}) {
    textView->setMarkedText(composed);
    display_->step(0.5);  // a tap of its own, not a double tap
    display_->tap(textView->convertPointTo({150, 150}, nullptr));
    EXPECT_FALSE(textView->markedTextRange());
    EXPECT_TRUE(textView->isFirstResponder());
  }
  EXPECT_EQ(textView->text(), "hao") << "the refused composition is dropped";
  EXPECT_EQ(refusing->asked, (std::vector<std::string>{"hao", "xie"}));

  // Leaving ends a composition the same way.
  for (const char* composed : {"lai", "xin"}) {
    ASSERT_TRUE(textView->becomeFirstResponder());
    textView->setMarkedText(composed);
    // Resigning succeeds with a composition pending, and it ends that composition.
    ASSERT_TRUE(textView->resignFirstResponder());
    EXPECT_FALSE(textView->markedTextRange());
  }
  EXPECT_EQ(textView->text(), "haolai");
  EXPECT_EQ(refusing->asked, (std::vector<std::string>{"hao", "xie", "lai", "xin"}));
}

TEST_F(ControlsTest, TextViewCompositionIsAnnouncedAndCommitted) {
  auto textView = View::create<TextView>({{10, 80}, {300, 180}});
  root_->addSubview(textView);
  // The marked range as read inside each change notification.
  std::vector<std::optional<TextRange>> markedAtChange;
  // Keyed to this and removed at the end of the test, because the callback captures locals by
  // reference.
  base::NotificationCenter::defaultCenter().addObserver(
      this, kTextViewTextDidChangeNotification, textView.get(),
      [&](const base::Notification&) { markedAtChange.push_back(textView->markedTextRange()); });
  ASSERT_TRUE(textView->becomeFirstResponder());
  textView->insertText("你");
  textView->setMarkedText("hao");
  EXPECT_EQ(textView->text(), "你hao");
  // After "你", one UTF-16 unit, the marked "hao" covers three units, {1, 3}.
  EXPECT_EQ(textView->markedTextRange(), (TextRange{1, 3}));
  textView->insertText("好");  // the input method commits its choice
  EXPECT_EQ(textView->text(), "你好");
  EXPECT_FALSE(textView->markedTextRange());
  // There are three changes: inserting "你", marking "hao", and committing "好" over it; only the
  // middle one sees a marked range.
  ASSERT_EQ(markedAtChange.size(), 3u);
  EXPECT_TRUE(markedAtChange[1].has_value()) << "observers can tell a composition is running";
  EXPECT_FALSE(markedAtChange[2].has_value());
  base::NotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
}  // namespace platform::ui
