/*
 * Tests the scroll view's header and footer slots, each of which holds at most one refresh strip.
 * A second strip detaches the first, and removing a strip can be repeated. The older forwarding
 * helpers reach the same strips. Freeing either the table or a strip leaves the other side usable.
 * The tests run on the fixture's `table_`, `window_` and `display_`, where `display_->step`
 * advances simulated time so refreshing callbacks and animations can fire.
 */
#include <gtest/gtest.h>

#include <memory>

#include "refresh_fixture.h"
#include "ui/refresh/kw_refresh.h"

namespace courier::refresh {
namespace {

namespace ui = platform::ui;
using testing::RefreshTest;

using SlotsTest = RefreshTest;

TEST_F(SlotsTest, ASecondHeaderReplacesTheFirst) {
  EXPECT_EQ(header(*table_), nullptr);
  // Removing from an empty slot must be a no-op, not a crash.
  removeHeader(*table_);  // nothing to remove: harmless
  auto legend = addLegendHeader(*table_);
  EXPECT_EQ(legendHeader(*table_), legend);
  EXPECT_EQ(gifHeader(*table_), nullptr);

  auto gif = addGifHeader(*table_);
  EXPECT_EQ(header(*table_), gif);
  EXPECT_EQ(legendHeader(*table_), nullptr);
  EXPECT_EQ(gifHeader(*table_), gif);
  // The replaced header is fully detached, from both its superview and its scroll view, not just
  // dropped from the slot.
  EXPECT_EQ(legend->superview(), nullptr);
  EXPECT_EQ(legend->scrollView(), nullptr);
  int headers = 0;
  // Counting header-typed subviews proves the old header did not stay in the view tree beside the
  // new one.
  for (const auto& subview : table_->subviews()) {
    if (std::dynamic_pointer_cast<KWRefreshHeader>(subview)) ++headers;
  }
  EXPECT_EQ(headers, 1);

  removeHeader(*table_);
  // The second removal hits an empty slot and must do nothing.
  removeHeader(*table_);
  EXPECT_EQ(header(*table_), nullptr);
  EXPECT_EQ(gif->superview(), nullptr);
}

TEST_F(SlotsTest, FootersReplaceEachOtherAndGiveBackTheirInset) {
  auto legend = addLegendFooter(*table_);
  auto gif = addGifFooter(*table_);
  EXPECT_EQ(footer(*table_), gif);
  EXPECT_EQ(gifFooter(*table_), gif);
  EXPECT_EQ(legendFooter(*table_), nullptr);
  // Only the gif footer's own 44 points remain in the bottom inset. If the legend footer had not
  // subtracted its height on replacement, the inset would be larger.
  EXPECT_EQ(kw_insetB(*table_), 44) << "the replaced footer gave its height back";
}

TEST_F(SlotsTest, OlderNamesForwardToTheSlots) {
  EXPECT_FALSE(isHeaderRefreshing(*table_));
  EXPECT_FALSE(isFooterHidden(*table_));
  // With the header slot empty, beginning a refresh through the older name is ignored.
  headerBeginRefreshing(*table_);  // no header yet: nothing happens
  int refreshes = 0;
  int loads = 0;
  addHeaderWithCallback(*table_, [&] { ++refreshes; }, "older");
  addFooterWithCallback(*table_, [&] { ++loads; });
  ASSERT_NE(legendHeader(*table_), nullptr);
  // The third argument of the older helper becomes the legend header's date key.
  EXPECT_EQ(legendHeader(*table_)->dateKey(), "older");
  ASSERT_NE(legendFooter(*table_), nullptr);

  headerBeginRefreshing(*table_);
  footerBeginRefreshing(*table_);
  EXPECT_TRUE(isHeaderRefreshing(*table_));
  EXPECT_TRUE(isFooterRefreshing(*table_));
  // Stepping 1.5 s is long enough for both strips to enter refreshing and run their callbacks once
  // each.
  display_->step(1.5);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(loads, 1);
  headerEndRefreshing(*table_);
  footerEndRefreshing(*table_);
  // Half a second lets the end-of-refresh animations finish, so both strips report idle again.
  display_->step(0.5);
  EXPECT_FALSE(isHeaderRefreshing(*table_));
  EXPECT_FALSE(isFooterRefreshing(*table_));

  setHeaderHidden(*table_, true);
  setFooterHidden(*table_, true);
  EXPECT_TRUE(isHeaderHidden(*table_));
  EXPECT_TRUE(isFooterHidden(*table_));
}

// The table goes while both strips are busy and the test still holds them:
// they forget it, call nobody back and stay safe to use.
TEST_F(SlotsTest, DestroyingTheScrollViewDetachesItsStrips) {
  int calls = 0;
  auto table = makeTable();
  window_->addSubview(table);
  auto head = addLegendHeaderWithRefreshingBlock(*table, [&] { ++calls; });
  auto foot = addLegendFooterWithRefreshingBlock(*table, [&] { ++calls; });
  head->beginRefreshing();
  foot->beginRefreshing();
  display_->step(0.1);
  // The weak pointer confirms the table is really freed, so what follows tests detachment rather
  // than a table kept alive elsewhere.
  std::weak_ptr<ui::TableView> weakTable = table;
  table->removeFromSuperview();
  table.reset();
  ASSERT_TRUE(weakTable.expired());

  EXPECT_EQ(head->scrollView(), nullptr);
  EXPECT_EQ(foot->scrollView(), nullptr);
  // A footer that loses its table also forgets the inset it had added, so nothing is later
  // subtracted from a table that no longer exists.
  EXPECT_EQ(foot->addedBottomInset(), 0);
  // Two seconds would be enough for callbacks to fire, but a detached strip must call nobody.
  display_->step(2.0);
  EXPECT_EQ(calls, 0);
  head->endRefreshing();
  foot->endRefreshing();
  foot->setHidden(true);
  // Every strip method must still be callable without a table, even starting a new refresh.
  head->beginRefreshing();
  display_->step(1.0);
  head->removeFromSuperview();
  EXPECT_EQ(calls, 0);

  // Strips that nobody else holds simply go with their table.
  auto other = makeTable();
  // The only strong holders are the table and its slot, so freeing the table must free the header
  // too.
  std::weak_ptr<KWRefreshHeader> gone = addLegendHeader(*other);
  // The footer is left refreshing while its table goes, so the later step checks that the pending
  // work does not outlive it.
  addLegendFooter(*other)->beginRefreshing();
  other.reset();
  EXPECT_TRUE(gone.expired());
  display_->step(2.0);
}

TEST_F(SlotsTest, StripsGoingFirstLeaveTheTableUsable) {
  // The weak pointer expiring on `removeFooter` shows the slot was the footer's only owner.
  std::weak_ptr<KWRefreshFooter> weakFooter = addLegendFooter(*table_);
  removeFooter(*table_);
  EXPECT_TRUE(weakFooter.expired());
  // Removing the footer gave its height back to the bottom inset.
  EXPECT_EQ(kw_insetB(*table_), 0);
  // Dragging 200 points past the bottom with no footer must neither crash nor bring a footer back.
  dragBy(-200);
  display_->step(2.0);
  EXPECT_EQ(footer(*table_), nullptr);
}

}  // namespace
}  // namespace courier::refresh
