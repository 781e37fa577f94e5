// The navigation bar: the top item's title, prompt and buttons, its height
// with and without a prompt, and items that change while shown.

#include <gtest/gtest.h>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/bar_button_item.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "tests/platform/ui/controls_fixture.h"

namespace platform::ui::testing {
namespace {

// Both buttons below are wired to cancel, so cancels counts every tap that reaches this target.
class Tapped : public virtual base::Object {
 public:
  void cancel(BarButtonItem&) { ++cancels; }
  int cancels = 0;
};

TEST_F(ControlsTest, NavigationBarShowsTheTopItem) {
  auto bar = View::create<NavigationBar>({{0, 0}, {320, 44}});
  root_->addSubview(bar);
  auto target = std::make_shared<Tapped>();
  auto item = NavigationItem::itemWithTitle("depot.example");
  item->setLeftBarButtonItem(BarButtonItem::itemWithSystemItem(BarButtonSystemItem::Cancel, target, &Tapped::cancel));
  item->setRightBarButtonItem(BarButtonItem::itemWithTitle("Login", BarButtonItemStyle::Done, target, &Tapped::cancel));
  // The last item in the list becomes the top one, and "below" stays under it so that a pop can
  // return to it.
  bar->setItems({NavigationItem::itemWithTitle("below"), item});
  EXPECT_EQ(item, bar->topItem());
  EXPECT_EQ("depot.example", bar->titleLabel()->text());
  EXPECT_EQ(44, bar->sizeThatFits({320, 0}).height);

  item->setPrompt(std::string("Login to this secure server."));
  // sizeThatFits reflects the prompt at once, but the frame is set by hand and the display settled
  // before the prompt label is read.
  EXPECT_EQ(74, bar->sizeThatFits({320, 0}).height);
  bar->setFrame({{0, 0}, {320, 74}});
  display_->settle();
  EXPECT_EQ("Login to this secure server.", bar->promptLabel()->text());
  EXPECT_FALSE(bar->promptLabel()->isHidden());
  // The items sit below the prompt's strip, at the two edges.
  EXPECT_EQ(NavigationBar::kPromptHeight, bar->leftItemView()->frame().origin.y);
  EXPECT_LT(bar->leftItemView()->frame().origin.x, bar->rightItemView()->frame().origin.x);

  display_->tap(screenCenter(bar->leftItemView()));
  EXPECT_EQ(1, target->cancels);

  // After the pop, "below" is on top. It has no left button, so leftItemView is empty, and with no
  // prompt the bar fits 44 again.
  auto popped = bar->popNavigationItem();
  EXPECT_EQ(item, popped);
  EXPECT_EQ("below", bar->titleLabel()->text());
  EXPECT_FALSE(bar->leftItemView());
  EXPECT_EQ(44, bar->sizeThatFits({320, 0}).height);
}

}  // namespace
}  // namespace platform::ui::testing
