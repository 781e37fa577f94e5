// The feedback and advertising-cooperation forms against the stand-in.
#include <gtest/gtest.h>

#include "app/rv_adv_co_controller.h"
#include "app/rv_feedback_controller.h"
#include "app/rv_input_helper.h"
#include "platform/base/strings.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/keyboard.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/app/screen_driver.h"

namespace courier::app::testing {
namespace {

class FeedbackScreensTest : public LoggedInTest {};

// Replaces the whole text as a user's edit (paste, delete) does.
void edit(ui::TextView& view, const std::string& text) {
  view.replaceRange({0, platform::base::utf16Length(view.text())}, text);
}

TEST_F(FeedbackScreensTest, OpinionLimitCounterHintAndButtonFollowTheText) {
  auto feedback = present<RVFeedbackController>();
  auto& text = *feedback->txtIdea();
  EXPECT_FALSE(feedback->btnCommit()->isEnabled());
  EXPECT_EQ(feedback->labIdea()->text(), "0/200");
  EXPECT_FALSE(feedback->labPlaceHolder()->isHidden());

  std::string long250;
  for (int i = 0; i < 250; ++i) long250 += i % 2 ? "意" : "a";
  edit(text, long250);
  EXPECT_EQ(platform::base::utf16Length(text.text()), 200u);
  EXPECT_EQ(text.text(), platform::base::utf16Prefix(long250, 200));
  EXPECT_EQ(feedback->labIdea()->text(), "200/200");
  EXPECT_TRUE(feedback->btnCommit()->isEnabled());

  // Deleting everything disables the button and shows the hint again.
  edit(text, "");
  EXPECT_FALSE(feedback->btnCommit()->isEnabled());
  EXPECT_FALSE(feedback->labPlaceHolder()->isHidden());

  // A composition hides the hint at once; the count waits for its end.
  text.setMarkedText("yi");
  EXPECT_TRUE(feedback->labPlaceHolder()->isHidden());
  EXPECT_EQ(feedback->labIdea()->text(), "0/200");
  text.setMarkedText("");
  edit(text, "快递柜很好用");
  EXPECT_EQ(feedback->labIdea()->text(), "6/200");
  display_->writeSnapshot("feedback_screen");

  feedback->onCommitFeedback();
  ASSERT_TRUE(waitForRequests("/opinion/add", 1));
  EXPECT_EQ(pairValue(requestsTo("/opinion/add")[0]["form"], "content").stringValue(), "快递柜很好用");
  ASSERT_TRUE(runUntil([&] { return text.text().empty(); }));
  EXPECT_EQ(feedback->labIdea()->text(), "0/200");
  EXPECT_FALSE(feedback->labPlaceHolder()->isHidden());
  EXPECT_FALSE(feedback->btnCommit()->isEnabled()) << "an emptied form has nothing to send";
}

TEST_F(FeedbackScreensTest, OpinionTextViewGetsTheKeyboardToolBar) {
  auto feedback = present<RVFeedbackController>();
  auto text = feedback->txtIdea();
  display_->tap(text->convertPointTo(g::center(text->bounds()), nullptr));
  ASSERT_TRUE(text->isFirstResponder());
  auto bar = RVInputHelper::sharedInputHelper()->toolBar();
  EXPECT_EQ(text->inputAccessoryView(), bar);
  ASSERT_TRUE(bar->window()) << "the bar is on show above the keyboard";
  EXPECT_EQ(bar->window()->frame(), ui::Keyboard::shownFrame());
  EXPECT_FALSE(bar->items()[0]->isEnabled()) << "the only field: no previous";
  EXPECT_FALSE(bar->items()[1]->isEnabled()) << "...and no next";
}

// While the opinion is typed, a tap inside it moves the caret there and
// keeps the keyboard (the input helper's tap on the screen's background does
// not take it); focus from code puts the caret back at the end.
TEST_F(FeedbackScreensTest, ATapInTheOpinionWhileTypingMovesTheCaretAndKeepsTheKeyboard) {
  auto feedback = present<RVFeedbackController>();
  auto text = feedback->txtIdea();
  display_->tap(text->convertPointTo(g::center(text->bounds()), nullptr));
  ASSERT_TRUE(text->isFirstResponder());
  display_->typeText("快递柜满了");
  ASSERT_EQ(text->text(), "快递柜满了");
  ASSERT_TRUE(runUntil([] { return !ui::detail::hasRunningAnimations(); }));

  text->setInsertionPoint(2);
  const g::Rect second = *text->caretRect();
  text->setInsertionPoint(5);
  display_->tap(text->convertPointTo({second.origin.x + 1, g::midY(second)}, nullptr));
  EXPECT_TRUE(text->isFirstResponder());
  EXPECT_TRUE(ui::Keyboard::isVisible());
  EXPECT_EQ(text->insertionPoint(), 2u);

  ASSERT_TRUE(text->resignFirstResponder());
  ASSERT_TRUE(text->becomeFirstResponder());
  EXPECT_EQ(text->insertionPoint(), 5u);
}

TEST_F(FeedbackScreensTest, CooperationToolBarWalksTheFieldsMovingTheRootView) {
  auto adv = present<RVAdvCoController>();
  auto root = adv->view();
  const double rootY = root->frame().origin.y;
  auto helper = RVInputHelper::sharedInputHelper();
  ASSERT_TRUE(adv->txtContentView()->becomeFirstResponder());
  EXPECT_EQ(root->frame().origin.y, rootY);
  // Each next field lies below the band that ends 80 points above the
  // assumed 256-point keyboard (548 - 256 - 80 = 212 on this screen): the
  // root view moves up 40 points per step it lies beyond, plus one.
  helper->didClickButtonNext();  // company at 224: one step
  EXPECT_TRUE(adv->txtCompany()->isFirstResponder());
  EXPECT_EQ(root->frame().origin.y, rootY - 40);
  helper->didClickButtonNext();  // contact at 294 - 40 = 254: two steps
  EXPECT_TRUE(adv->txtContact()->isFirstResponder());
  EXPECT_EQ(root->frame().origin.y, rootY - 120);
  helper->didClickButtonNext();  // telephone at 364 - 120 = 244: one step
  EXPECT_TRUE(adv->txtTelephone()->isFirstResponder());
  EXPECT_EQ(root->frame().origin.y, rootY - 160);
  display_->typeText("1390000abc1234");
  EXPECT_EQ(adv->txtTelephone()->text(), "13900001234") << "a phone pad types no letters";
  helper->didClickButtonDone();
  EXPECT_FALSE(ui::Keyboard::isVisible());
  EXPECT_EQ(root->frame().origin.y, rootY);
}

TEST_F(FeedbackScreensTest, CooperationNeedsAllFourFieldsAndClearsAfterSending) {
  auto adv = present<RVAdvCoController>();
  display_->writeSnapshot("advertising_cooperation_screen");
  adv->txtContentView()->setText("电梯广告");
  adv->txtCompany()->setText("蓝驿传媒");
  adv->txtContact()->setText("张三");
  adv->onCommitAdv();
  display_->settle();
  EXPECT_EQ(takeAlerts(), std::vector<std::string>{"请先完善各项内容,方便与您尽快联系"});
  drainMain(0.2);
  EXPECT_TRUE(requestsTo("/advertisement/add").empty());

  typeInto(*display_, adv->txtTelephone(), "139001390001234");
  EXPECT_EQ(adv->txtTelephone()->text(), "13900139000") << "at most 11 characters";
  adv->onCommitAdv();
  ASSERT_TRUE(waitForRequests("/advertisement/add", 1));
  const Value form = requestsTo("/advertisement/add")[0]["form"];
  EXPECT_EQ(form.description(), Value::array({Value::array({"cooperationContent", "电梯广告"}),
                                              Value::array({"companyName", "蓝驿传媒"}),
                                              Value::array({"contactName", "张三"}),
                                              Value::array({"contactPhone", "13900139000"})})
                                    .description());
  ASSERT_TRUE(runUntil([&] { return adv->txtCompany()->text().empty(); }));
  EXPECT_TRUE(adv->txtContact()->text().empty());
  EXPECT_TRUE(adv->txtContentView()->text().empty());
  EXPECT_TRUE(adv->txtTelephone()->text().empty());
}

}  // namespace
}  // namespace courier::app::testing
