/*
 * Tests the navigation bar's layout through its top item, in two cases. The first uses a titled
 * item with a system Cancel button and a Done "Login" button, and checks their placement, the
 * height change a prompt causes and the taps that reach a Recorder. The second uses an item made
 * of custom views: the bar keeps their frames as given, removes them when another item is pushed
 * and reattaches them on pop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls_fixture.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/navigation_item.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {
namespace {

using testing::ControlsTest;

// Each action appends to calls, so the test sees both the order of taps and, for login, the title
// of the item that was passed in.
struct Recorder : base::Object {
  std::vector<std::string> calls;
  void cancel(BarButtonItem&) { calls.push_back("cancel"); }
  void login(BarButtonItem& item) { calls.push_back("login:" + item.title()); }
};

TEST_F(ControlsTest, NavigationBarShowsTitleItemsAndPromptOfItsTopItem) {
  auto recorder = std::make_shared<Recorder>();
  auto item = NavigationItem::itemWithTitle("example.test");
  item->setLeftBarButtonItem(BarButtonItem::itemWithSystemItem(BarButtonSystemItem::Cancel, recorder,
                                                               &Recorder::cancel));
  item->setRightBarButtonItem(BarButtonItem::itemWithTitle("Login", BarButtonItemStyle::Done, recorder,
                                                           &Recorder::login));
  auto bar = View::create<NavigationBar>({{0, 0}, {320, 44}});
  root_->addSubview(bar);
  bar->pushNavigationItem(item);
  // With no prompt, the bar fits to 44 points high at a width of 320.
  EXPECT_EQ(bar->sizeThatFits({320, 0}).height, 44);
  EXPECT_EQ(bar->titleLabel()->text(), "example.test");
  EXPECT_TRUE(bar->promptLabel()->isHidden());
  auto left = bar->leftItemView();
  auto right = bar->rightItemView();
  ASSERT_TRUE(left && right);
  // The expected order is left item, then title, then right item, with the right item inset 8
  // points from the bar's right edge.
  EXPECT_LT(graphics::maxX(left->frame()), bar->titleLabel()->frame().origin.x);
  EXPECT_NEAR(graphics::maxX(right->frame()), 320 - 8, 0.5);
  EXPECT_LE(graphics::maxX(bar->titleLabel()->frame()), right->frame().origin.x);

  // A prompt adds its strip above; the caller resizes the bar to fit.
  item->setPrompt("Login to this secure server.");
  // Setting the prompt does not resize the bar, so sizeToFit grows it to 74, which is the 44-point
  // bar plus the 30-point prompt strip.
  bar->sizeToFit();
  EXPECT_EQ(bar->frame().size.height, 74);
  // Layout is forced here so that the frames read below reflect the new height.
  bar->layoutIfNeeded();
  EXPECT_FALSE(bar->promptLabel()->isHidden());
  EXPECT_EQ(bar->promptLabel()->frame().size.height, 30);
  EXPECT_EQ(bar->titleLabel()->frame().origin.y, 30);
  EXPECT_EQ(bar->leftItemView()->frame().origin.y, 30);
  // Clearing the prompt with nullopt lets sizeToFit shrink the bar back to 44.
  item->setPrompt(std::nullopt);
  bar->sizeToFit();
  EXPECT_EQ(bar->frame().size.height, 44);

  // Taps go through the display at screen centres, so they pass through hit testing rather than
  // calling the actions directly.
  display_->tap(screenCenter(bar->leftItemView()));
  display_->tap(screenCenter(bar->rightItemView()));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"cancel", "login:Login"}));
}

TEST_F(ControlsTest, NavigationBarKeepsCustomViewsWhereTheirOwnerPutThem) {
  auto bar = View::create<NavigationBar>({{0, 20}, {320, 44}});
  root_->addSubview(bar);
  auto back = View::create<View>({{0, 0}, {44, 44}});
  auto right = View::create<View>({{276, 0}, {44, 44}});
  auto title = View::create<Label>({{60, 2}, {200, 40}});
  auto item = NavigationItem::itemWithTitle("");
  item->setTitleView(title);
  item->setLeftBarButtonItem(BarButtonItem::itemWithCustomView(back));
  item->setRightBarButtonItem(BarButtonItem::itemWithCustomView(right));
  // The custom views become subviews of the bar, and their frames stay exactly as they were
  // created.
  bar->setItems({item});
  EXPECT_EQ(back->superview(), bar);
  EXPECT_EQ(back->frame(), (graphics::Rect{{0, 0}, {44, 44}}));
  EXPECT_EQ(right->frame(), (graphics::Rect{{276, 0}, {44, 44}}));
  EXPECT_EQ(title->frame(), (graphics::Rect{{60, 2}, {200, 40}}));

  // Replacing the item takes the old views off the bar.
  auto next = NavigationItem::itemWithTitle("下一页");
  // Pushing makes item the back item, which takes its custom views off the bar and shows the bar's
  // own title label for next.
  bar->pushNavigationItem(next);
  EXPECT_EQ(bar->backItem(), item);
  EXPECT_FALSE(back->superview());
  EXPECT_FALSE(title->superview());
  EXPECT_FALSE(bar->titleLabel()->isHidden());
  // Popping returns next and puts item's views back on the bar.
  EXPECT_EQ(bar->popNavigationItem(), next);
  EXPECT_EQ(back->superview(), bar);
}

}  // namespace
}  // namespace platform::ui
