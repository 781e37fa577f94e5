/*
 * Exercises the legend footer that addLegendFooterWithRefreshingBlock attaches to a table. The
 * tests cover the button and labels it swaps between states, the offsets at which it starts
 * loading by itself, and its delayed refreshing callback. They also cover how its height enters
 * and leaves the table's bottom inset. Callback runs are counted in loads_, and time advances only
 * through the display's step, so every expectation about loading is tied to elapsed time.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/content_views/activity_indicator_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "refresh_fixture.h"
#include "ui/refresh/kw_refresh.h"

namespace courier::refresh {
namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;
using testing::RefreshTest;
using FooterState = KWRefreshFooterState;

class FooterTest : public RefreshTest {
 protected:
  std::shared_ptr<KWRefreshLegendFooter> addCountingFooter(ui::TableView& table) {
    return addLegendFooterWithRefreshingBlock(table, [this] { ++loads_; });
  }
  // The offset at which the whole footer is in view (30 rows of 44 points
  // in a 480-point table, the footer's 44 points in the bottom inset).
  static constexpr double kBottom = 30 * 44 + 44 - kTableHeight;
  int loads_ = 0;
};

TEST_F(FooterTest, FlingingToTheEndLoadsMoreOnce) {
  auto footer = addCountingFooter(*table_);
  // The footer adds its 44 points to the bottom inset and sits at y 1320, just under the last of
  // the 30 rows.
  EXPECT_EQ(kw_insetB(*table_), 44);
  EXPECT_EQ(footer->frame(), g::makeRect(0, 30 * 44, 320, 44));
  EXPECT_FALSE(footer->loadMoreButton()->isHidden());
  EXPECT_EQ(footer->loadMoreButton()->titleForState(ui::kControlStateNormal), "点击加载更多");
  // Repeats upward flings, at most ten, until the footer leaves Idle, stepping 2 seconds after
  // each.
  for (int i = 0; i < 10 && footer->state() == FooterState::Idle; ++i) {
    display_->drag({160, 420}, {160, 80}, 5, 0.1);
    display_->step(2.0);
  }
  ASSERT_EQ(footer->state(), FooterState::Refreshing);
  EXPECT_FALSE(footer->stateLabel()->isHidden());
  EXPECT_EQ(footer->stateLabel()->text(), "正在加载更多的数据...");
  EXPECT_TRUE(footer->loadMoreButton()->isHidden());
  EXPECT_TRUE(footer->activityView()->isAnimating());
  // The callback is not run on entering Refreshing but after a delay that 1.5 seconds covers.
  display_->step(1.5);
  EXPECT_EQ(loads_, 1);
  footer->endRefreshing();
  EXPECT_FALSE(footer->activityView()->isAnimating());
  EXPECT_FALSE(footer->loadMoreButton()->isHidden());
}

TEST_F(FooterTest, AutomaticLoadingStartsOnceTheShareOfTheFooterIsInView) {
  struct Case {
    const char* name;
    double percent;
    double trigger;  // loading starts just past this offset
  };
  // kBottom is 1320 + 44 − 480 = 884. A share of 1.0 needs all 44 footer points in view, so it
  // triggers past 884, and a share of 0.5 needs 22, so it triggers past 862. Each case builds its
  // own table, so one case's refresh does not carry into the next.
  for (const Case& c : {Case{"whole footer", 1.0, kBottom}, Case{"half the footer", 0.5, kBottom - 22}}) {
    SCOPED_TRACE(c.name);
    auto table = makeTable();
    window_->addSubview(table);
    auto footer = addCountingFooter(*table);
    footer->setAppearencePercentTriggerAutoRefresh(c.percent);
    table->setContentOffset({0, c.trigger});
    EXPECT_EQ(footer->state(), FooterState::Idle);
    table->setContentOffset({0, c.trigger + 1});
    EXPECT_EQ(footer->state(), FooterState::Refreshing);
    table->removeFromSuperview();
  }
}

TEST_F(FooterTest, WithoutAutomaticLoadingOnlyTheButtonLoads) {
  auto footer = addCountingFooter(*table_);
  footer->setAutomaticallyRefresh(false);
  table_->setContentOffset({0, kBottom});
  display_->step(0.5);
  EXPECT_EQ(footer->state(), FooterState::Idle);
  // At kBottom the footer fills the table's last 44 points, so y 458 is its middle, where the
  // load-more button is.
  display_->tap({160, kTableHeight - 22});
  EXPECT_EQ(footer->state(), FooterState::Refreshing);
  display_->step(1.5);
  EXPECT_EQ(loads_, 1);
}

TEST_F(FooterTest, AShortListLoadsWhenLetGoAfterAPushUpOnly) {
  // Three rows fill only 132 of the 480 points, so the footer shows without scrolling and must
  // tell a pull down from a push up.
  rows_->rows = 3;
  table_->reloadData();
  auto footer = addCountingFooter(*table_);
  dragBy(60);  // a pull down is not a request for more
  display_->step(1.0);
  EXPECT_EQ(footer->state(), FooterState::Idle);
  dragBy(-40);
  EXPECT_EQ(footer->state(), FooterState::Refreshing);
  display_->step(1.5);
  EXPECT_EQ(loads_, 1);
}

TEST_F(FooterTest, NoMoreDataShowsItsLineUntilTheNextEnd) {
  auto footer = addCountingFooter(*table_);
  footer->beginRefreshing();
  footer->noticeNoMoreData();
  EXPECT_FALSE(footer->noMoreLabel()->isHidden());
  EXPECT_EQ(footer->noMoreLabel()->text(), "已经全部加载完毕");
  EXPECT_TRUE(footer->stateLabel()->isHidden());
  EXPECT_TRUE(footer->loadMoreButton()->isHidden());
  // From Idle this offset would start loading; in NoMoreData it does not, and the cut-short
  // refresh's pending callback never runs.
  table_->setContentOffset({0, kBottom + 10});
  EXPECT_EQ(footer->state(), FooterState::NoMoreData) << "scrolling does not load past the end";
  display_->step(1.5);
  EXPECT_EQ(loads_, 0);
  footer->endRefreshing();
  EXPECT_EQ(footer->state(), FooterState::Idle);
  EXPECT_FALSE(footer->loadMoreButton()->isHidden());
  EXPECT_TRUE(footer->noMoreLabel()->isHidden());
}

// A quick end and restart must not ask for the same page twice: only the
// refresh still current when its delay expires calls back.
TEST_F(FooterTest, OnlyTheCurrentRefreshCallsBack) {
  auto footer = addCountingFooter(*table_);
  footer->beginRefreshing();
  display_->step(0.5);
  footer->endRefreshing();
  footer->beginRefreshing();
  // The delay lies between 0.6 and 1.1 seconds. Nothing has run 1.1 seconds after the first begin,
  // and the second refresh, begun at 0.5, calls back by 1.6.
  display_->step(0.6);  // the first refresh's delay is over
  EXPECT_EQ(loads_, 0);
  display_->step(0.5);
  EXPECT_EQ(loads_, 1);

  footer->endRefreshing();
  footer->beginRefreshing();
  footer->noticeNoMoreData();
  display_->step(1.5);
  EXPECT_EQ(loads_, 1) << "a refresh ended before its delay never calls back";
}

TEST_F(FooterTest, BottomInsetCountsTheFooterOnlyWhileItIsShown) {
  table_->setContentInset({0, 0, 10, 0});
  auto footer = addCountingFooter(*table_);
  // The caller's 10 points plus the footer's 44.
  EXPECT_EQ(kw_insetB(*table_), 54);

  footer->beginRefreshing();
  footer->setHidden(true);
  // Hiding twice takes the 44 points out only once. Hiding while refreshing returns the footer to
  // Idle and drops its callback.
  footer->setHidden(true);
  display_->settle();
  EXPECT_EQ(kw_insetB(*table_), 10);
  EXPECT_EQ(footer->state(), FooterState::Idle);
  display_->step(1.5);
  EXPECT_EQ(loads_, 0);

  footer->setHidden(false);
  display_->settle();
  EXPECT_EQ(kw_insetB(*table_), 54);

  removeFooter(*table_);
  EXPECT_EQ(kw_insetB(*table_), 10);
  removeFooter(*table_);
  EXPECT_EQ(kw_insetB(*table_), 10);
}

// Removing a footer that was hidden must not take its height out of the
// bottom inset a second time.
TEST_F(FooterTest, RemovingAHiddenFooterLeavesTheInsetAlone) {
  table_->setContentInset({0, 0, 10, 0});
  auto footer = addCountingFooter(*table_);
  footer->setHidden(true);
  display_->settle();
  ASSERT_EQ(kw_insetB(*table_), 10);
  removeFooter(*table_);
  EXPECT_EQ(kw_insetB(*table_), 10);

  // A footer hidden before it is attached adds nothing until it is shown.
  auto hiddenFirst = ui::View::create<KWRefreshLegendFooter>();
  hiddenFirst->setHidden(true);
  setFooter(*table_, hiddenFirst);
  display_->settle();
  EXPECT_EQ(kw_insetB(*table_), 10) << "a hidden footer adds nothing";
  hiddenFirst->setHidden(false);
  display_->settle();
  EXPECT_EQ(kw_insetB(*table_), 54);
  removeFooter(*table_);
  EXPECT_EQ(kw_insetB(*table_), 10);
}

}  // namespace
}  // namespace courier::refresh
