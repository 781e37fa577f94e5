// The base screen's frame (status strip, navigation bar, items) and the end
// of the refresh controls after every request.
#include <gtest/gtest.h>

#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"
#include "ui/refresh/kw_refresh_scroll_view.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

class BaseScreenTest : public AppTest {};

// Counts the callbacks the base screen makes, so the test can check that one tap on each
// navigation item reaches its handler exactly once and that appearing calls initAll once.
class FramedScreen : public RecordingScreen {
 public:
  void viewDidLoad() override {
    RecordingScreen::viewDidLoad();
    // The builder is asked for one view per index: index 0 gets the back button and any other
    // index gets the right button.
    createNavWithTitle("包裹详情", [this](int index) -> std::shared_ptr<View> {
      if (index == 0) return addBackButton();
      return addRightButton("保存", false);
    });
  }
  void onBackPrev() override { ++backs; }
  void onRightClick() override { ++rights; }
  void initAll() override { ++appearances; }
  int backs = 0, rights = 0, appearances = 0;
};

TEST_F(BaseScreenTest, NavigationBarCarriesTitleAndItemsBelowTheStatusStrip) {
  auto screen = ui::ViewController::create<FramedScreen>();
  showRoot(screen);
  EXPECT_EQ(screen->appearances, 1);
  // The status strip takes the top 20 points and the 44-point bar sits under it, so content starts
  // at y 64. The 200-wide title is centred: (320 - 200) / 2 = 60.
  EXPECT_EQ(screen->statusBarView()->frame(), (g::Rect{{0, 0}, {320, 20}}));
  EXPECT_EQ(screen->navView()->frame(), (g::Rect{{0, 20}, {320, 44}}));
  EXPECT_EQ(screen->navLabel()->frame(), (g::Rect{{60, 2}, {200, 40}}));
  EXPECT_EQ(screen->navLabel()->text(), "包裹详情");
  auto right = screen->rightButton();
  ASSERT_TRUE(right);
  EXPECT_EQ(right->superview(), screen->navView());
  // The right button's edge must meet the 320-point screen edge; its frame is derived, so it is
  // compared with a tolerance.
  EXPECT_NEAR(g::maxX(right->frame()), 320, 1e-9);
  // Taps land at the button's centre converted to window coordinates, so they go through the
  // display's hit testing like a real touch.
  display_->tap(right->convertPointTo(g::center(right->bounds()), nullptr));
  auto back = screen->navView()->leftItemView();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame(), (g::Rect{{0, 0}, {44, 44}}));
  display_->tap(back->convertPointTo(g::center(back->bounds()), nullptr));
  // Both counters are checked after both taps, so a tap that reached the wrong handler or both
  // handlers would fail here.
  EXPECT_EQ(screen->rights, 1);
  EXPECT_EQ(screen->backs, 1);
  screen->changeNavText("新标题");
  screen->changeRightText("完成");
  EXPECT_EQ(screen->navLabel()->text(), "新标题");
  display_->writeSnapshot("base_screen");
}

// Only tables registered through setAutoReleaseKWTable are covered; one carries a header control
// and one a footer control, to check both kinds.
TEST_F(BaseScreenTest, EveryOutcomeEndsTheRegisteredRefreshControls) {
  auto screen = ui::ViewController::create<RecordingScreen>();
  showRoot(screen);
  auto withHeader = ui::TableView::create<ui::TableView>({{0, 64}, {320, 200}}, ui::TableViewStyle::Plain);
  auto withFooter = ui::TableView::create<ui::TableView>({{0, 264}, {320, 200}}, ui::TableViewStyle::Plain);
  screen->view()->addSubview(withHeader);
  screen->view()->addSubview(withFooter);
  auto header = refresh::addLegendHeader(*withHeader);
  auto footer = refresh::addLegendFooter(*withFooter);
  screen->setAutoReleaseKWTable(withHeader);
  screen->setAutoReleaseKWTable(withFooter);
  // Both controls are begun afresh in each round, so the success round cannot pass on the failure
  // round's ending.
  for (const char* outcome : {"failure", "success"}) {
    header->beginRefreshing();
    footer->beginRefreshing();
    display_->settle();
    ASSERT_TRUE(header->isRefreshing() && footer->isRefreshing());
    // No session: the service answers 8001; sending a code needs none and
    // succeeds.
    if (std::string(outcome) == "failure") {
      screen->get("/courierController/mySaveCabinet", Value(), Value::dictionary({{"method", "get"}, {"hud", ""}}));
    } else {
      screen->get("/user/sendCodeComm", Value::array({"13800138000"}),
                  Value::dictionary({{"method", "get"}, {"hud", ""}}));
    }
    // Waits up to the default 60 seconds because requests and their time-outs run in real time.
    EXPECT_TRUE(runUntil([&] { return !header->isRefreshing() && !footer->isRefreshing(); })) << outcome;
  }
}

}  // namespace
}  // namespace courier::app::testing
