// The shared input helper on a headless screen: registration, the tool bar,
// moving the root view, dismissing, and the text cuts while typing.
#include <gtest/gtest.h>

#include "app/rv_input_helper.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/views/keyboard.h"
#include "tests/app/app_fixture.h"
#include "tests/app/screen_driver.h"

namespace courier::app::testing {
namespace {

// Fixture giving each test a 320x568 root view in the key window and the helper that
// sharedInputHelper returns; TearDown resigns whatever field holds focus before the base teardown
// runs.
class InputHelperTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    root_ = ui::View::create<ui::View>({{0, 0}, {320, 568}});
    window_->addSubview(root_);
    window_->makeKeyAndVisible();
    helper_ = RVInputHelper::sharedInputHelper();
  }
  void TearDown() override {
    if (auto responder = ui::Application::sharedApplication().firstResponder()) responder->resignFirstResponder();
    AppTest::TearDown();
  }
  // Makes a 140x30 field at (x, y) inside parent, or inside root_ when parent is null, so tests
  // can place fields by height.
  std::shared_ptr<ui::TextField> field(double y, double x = 0, std::shared_ptr<ui::View> parent = nullptr) {
    auto f = ui::View::create<ui::TextField>({{x, y}, {140, 30}});
    (parent ? parent : root_)->addSubview(f);
    return f;
  }
  void focus(const std::shared_ptr<ui::TextField>& f) {
    // settle lets the display finish the focus change before the test reads the tool bar, the
    // caret or the frames.
    f->becomeFirstResponder();
    display_->settle();
  }
  // Item 0 is used as the previous button and item 1 as the next button throughout these tests.
  bool previousEnabled() const { return helper_->toolBar()->items()[0]->isEnabled(); }
  bool nextEnabled() const { return helper_->toolBar()->items()[1]->isEnabled(); }

  std::shared_ptr<ui::View> root_;
  std::shared_ptr<RVInputHelper> helper_;
};

TEST_F(InputHelperTest, RegistersVisibleFieldsTopToBottomAndMovesAlongThem) {
  auto bottom = field(200);
  auto top = field(100);
  auto middle = field(150);
  auto hidden = ui::View::create<ui::View>({{0, 250}, {320, 40}});
  hidden->setHidden(true);
  root_->addSubview(hidden);
  auto inHidden = field(0, 0, hidden);
  auto leftTwin = field(300, 0);
  auto rightTwin = field(300, 160);
  helper_->setupInputHelperForView(root_, InputHelperDismissTypeTapGesture);

  // Sorted by y: top at 100, middle at 150, bottom at 200, then y 300. Of the two fields at y 300,
  // only the one at x 160 is kept.
  std::vector<std::shared_ptr<ui::View>> expected{top, middle, bottom, rightTwin};
  EXPECT_EQ(helper_->sortedInputFields(), expected) << "hidden and same-height-earlier fields are left out";
  EXPECT_EQ(top->inputAccessoryView(), helper_->toolBar());
  EXPECT_EQ(inHidden->inputAccessoryView(), nullptr);
  EXPECT_EQ(leftTwin->inputAccessoryView(), nullptr);

  focus(top);
  EXPECT_FALSE(previousEnabled());
  EXPECT_TRUE(nextEnabled());
  // Next from top lands on middle, the field after it in the sorted list.
  helper_->toolBar()->items()[1]->sendAction();
  EXPECT_TRUE(middle->isFirstResponder());
  EXPECT_TRUE(previousEnabled());
  // Two more presses step from middle to bottom, then to rightTwin, the last sorted field.
  helper_->toolBar()->items()[1]->sendAction();
  helper_->toolBar()->items()[1]->sendAction();
  EXPECT_TRUE(rightTwin->isFirstResponder());
  EXPECT_TRUE(previousEnabled());
  EXPECT_FALSE(nextEnabled());
  helper_->toolBar()->items()[1]->sendAction();
  EXPECT_TRUE(rightTwin->isFirstResponder()) << "no field after the last";
  // Previous from rightTwin goes to bottom, its neighbour in sorted order, and skips the dropped
  // leftTwin.
  helper_->toolBar()->items()[0]->sendAction();
  EXPECT_TRUE(bottom->isFirstResponder());

  // One field alone: both directions off.
  auto lone = ui::View::create<ui::View>({{0, 0}, {320, 568}});
  auto only = ui::View::create<ui::TextField>({{0, 100}, {140, 30}});
  lone->addSubview(only);
  window_->addSubview(lone);
  // A second setup rebinds the same tool bar, so its buttons now reflect a list holding one field.
  helper_->setupInputHelperForView(lone, InputHelperDismissTypeToolBar);
  focus(only);
  EXPECT_FALSE(previousEnabled());
  EXPECT_FALSE(nextEnabled());
}

TEST_F(InputHelperTest, PreviousAndNextLeaveTheCaretAtTheEnd) {
  auto top = field(100);
  auto bottom = field(150);
  top->setText("13800138000");
  bottom->setText("secret");
  helper_->setupInputHelperForView(root_, InputHelperDismissTypeToolBar);
  focus(top);
  // The caret is put at 0 so the checks below show that moving, not the earlier caret, decides
  // where it lands.
  top->setInsertionPoint(0);
  helper_->toolBar()->items()[1]->sendAction();
  ASSERT_TRUE(bottom->isFirstResponder());
  // The caret sits at the end of "secret", which is 6 characters. Going back to top below puts it
  // at 11, the end of the 11-digit text.
  EXPECT_EQ(bottom->insertionPoint(), 6u);
  bottom->setInsertionPoint(2);
  helper_->toolBar()->items()[0]->sendAction();
  ASSERT_TRUE(top->isFirstResponder());
  EXPECT_EQ(top->insertionPoint(), 11u);
}

TEST_F(InputHelperTest, KeepsTheFieldClearOfTheKeyboardAndReturnsOnDismissal) {
  // Screen 568 high: the application frame is 548, the band ends at
  // 548 - 256 - 80 = 212; a field at 300 moves the root up by 40 * 3.
  auto low = field(300);
  auto high = field(60);
  helper_->setupInputHelperForView(root_, InputHelperDismissTypeTapGesture);
  focus(low);
  EXPECT_EQ(root_->frame().origin.y, -120);
  auto helperTaps = [&] {
    int count = 0;
    for (const auto& r : root_->gestureRecognizers()) {
      // Only recognizers of the helper's tap class carrying kInputHelperTapGestureTag are counted,
      // so other recognizers on the root do not change the tally.
      auto* tap = dynamic_cast<InputHelperTapGusture*>(r.get());
      count += tap && tap->tag() == kInputHelperTapGestureTag;
    }
    return count;
  };
  EXPECT_EQ(helperTaps(), 1);

  // A tap on the root view while the keyboard shows dismisses it (once the
  // root has moved: while it moves it takes no touches).
  waitUntilStill(root_);
  display_->tap({300, 300});
  EXPECT_FALSE(low->isFirstResponder());
  EXPECT_FALSE(ui::Keyboard::isVisible());
  EXPECT_EQ(root_->frame().origin.y, 0) << "back to the y of the first keyboard";
  // Dismissal removes the helper's tap recognizer again, so taps on the root are not caught while
  // no keyboard shows.
  EXPECT_EQ(helperTaps(), 0);

  // Near the top the root never moves below 0.
  focus(high);
  EXPECT_EQ(root_->frame().origin.y, 0);
  // dismissInputHelper resigns focus from code, without a tap.
  helper_->dismissInputHelper();
  EXPECT_FALSE(high->isFirstResponder());
}

// Each CJK character here is one UTF-16 unit, so a limit of 4 keeps "快递柜子". The emoji is a
// surrogate pair, so "a" plus the emoji fill the limit of 3 and "b" is refused.
TEST_F(InputHelperTest, CutsTextToItsLimitInUTF16Units) {
  auto a = field(100);
  auto b = field(150);
  helper_->setupInputHelperForView(root_, InputHelperDismissTypeTapGesture);
  helper_->limitTextLength(4, *a);
  helper_->limitTextLength(3, *b);
  focus(a);
  display_->typeText("快递柜子很多");
  EXPECT_EQ(a->text(), "快递柜子");
  focus(b);
  display_->typeText("a😀b");
  EXPECT_EQ(b->text(), "a😀") << "an emoji counts two units";
}

TEST_F(InputHelperTest, ValidationTypesCheckWhileTyping) {
  struct Case {
    const char* name;
    int type;
    std::vector<std::string> keys;
    const char* expected;
  } cases[] = {
      {"number keeps the valid prefix", InputHelperValidationTypeNumber, {"1", "2", "a"}, "12"},
      {"phone refuses a first digit other than 1", InputHelperValidationTypePhone, {"2"}, ""},
      {"phone stops at 11", InputHelperValidationTypePhone, {"1380013800012"}, "13800138000"},
      {"trim removes spaces at both ends", InputHelperValidationTypeTrim, {" ", "a", " "}, "a"},
      {"mail characters", InputHelperValidationTypeMailChars, {"a@b", " "}, "a@b"},
      {"none keeps everything", InputHelperValidationTypeNone, {" x y "}, " x y "},
  };
  // Each case gets a fresh field and runs setup again so that field is registered. Resigning and
  // removing it afterwards leaves the next case's field the only one at y 100.
  for (const auto& c : cases) {
    auto f = field(100);
    helper_->setupInputHelperForView(root_, InputHelperDismissTypeTapGesture);
    helper_->setupValidationType(c.type, *f);
    focus(f);
    // Keys go in one string at a time. For "number", "a" is refused after "12". For the phone
    // stop, one 13-digit string keeps only the first 11 digits.
    for (const auto& key : c.keys) display_->typeText(key);
    EXPECT_EQ(f->text(), c.expected) << c.name;
    f->resignFirstResponder();
    f->removeFromSuperview();
  }
  auto phone = field(100);
  // Choosing phone validation also switches the field to a phone pad, even though no setup ran for
  // this field.
  helper_->setupValidationType(InputHelperValidationTypePhone, *phone);
  EXPECT_EQ(phone->keyboardType(), ui::KeyboardType::PhonePad);
}

TEST(InputHelperStringTest, TrimAndPatternMatch) {
  // The ideographic space U+3000, plain spaces and the newline are all stripped. A string of only
  // whitespace becomes empty.
  EXPECT_EQ(trimmedString("\u3000 快递 \n"), "快递");
  EXPECT_EQ(trimmedString(" \t"), "");
  // The pattern is anchored at both ends, so one letter after the digits makes the match fail.
  EXPECT_TRUE(isTextValidated("12", R"(^\d*$)"));
  EXPECT_FALSE(isTextValidated("12a", R"(^\d*$)"));
}

}  // namespace
}  // namespace courier::app::testing
