/*
 * Tests the pull-to-refresh header on the fixture's table. The tests cover the states it passes
 * through as the table is pulled and released, the threshold derived from the saved top inset, and
 * the inset it adds while refreshing. That inset must come back on end, removal or replacement.
 * They also cover the last-update line and its storage under a date key, deferred starts off
 * screen, and target-action callbacks. RecordingHeader logs state changes so a test can check the
 * exact sequence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/time_source.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/content_views/label.h"
#include "refresh_fixture.h"
#include "ui/refresh/kw_refresh.h"

namespace courier::refresh {
namespace {

namespace base = platform::base;
namespace g = platform::graphics;
namespace ui = platform::ui;
using testing::RefreshTest;
using State = KWRefreshHeaderState;

// A legend header that keeps every state it enters.
class RecordingHeader : public KWRefreshLegendHeader {
 public:
  // The comparison must run before the base call, since afterwards state() already equals the new
  // value; re-setting the current state is not logged.
  void setState(KWRefreshHeaderState state) override {
    if (state != this->state()) states.push_back(state);
    KWRefreshLegendHeader::setState(state);
  }
  std::vector<KWRefreshHeaderState> states;
};

class HeaderTest : public RefreshTest {
 protected:
  std::shared_ptr<RecordingHeader> addRecordingHeader() {
    auto header = ui::View::create<RecordingHeader>();
    header->setRefreshingBlock([this] { ++refreshes_; });
    setHeader(*table_, header);
    return header;
  }
  // Puts a finger on the table and drags it down a little, so that the
  // header sees a drag in progress.
  void startDragging() {
    // Four 5-point moves, 0.05 seconds apart, leave the finger down 20 points lower, so offsets
    // set afterwards count as part of a drag.
    display_->touchDown({160, 100});
    for (int i = 1; i <= 4; ++i) {
      clock_->advance(0.05);
      display_->touchMove({160, 100.0 + i * 5});
    }
    ASSERT_TRUE(table_->isDragging());
  }
  int refreshes_ = 0;
};

TEST_F(HeaderTest, PullPastTheThresholdAndReleaseRefreshesOnceThenEndRestoresTheInset) {
  auto header = addRecordingHeader();
  display_->settle();
  // The header sits its own 54-point height above the content.
  EXPECT_EQ(header->frame(), g::makeRect(0, -54, 320, 54));
  EXPECT_EQ(header->stateLabel()->text(), "下拉可以刷新");
  EXPECT_EQ(header->updatedTimeLabel()->text(), "最后更新：无记录");

  // The finger stays down, so the header reports Pulling without refreshing.
  dragBy(240, /*release=*/false);
  EXPECT_LT(kw_offsetY(*table_), -54);
  EXPECT_EQ(header->state(), State::Pulling);
  EXPECT_EQ(header->stateLabel()->text(), "松开立即刷新");
  display_->step(0.3);
  display_->writeSnapshot("refresh_header_pulling");

  display_->touchUp({160, 300});
  display_->step(0.1);
  EXPECT_EQ(header->states, (std::vector<State>{State::Pulling, State::Refreshing}));
  // On release the top inset grows by the header height, and the offset stays at −54 to keep the
  // header in view.
  EXPECT_EQ(kw_insetT(*table_), 54);
  EXPECT_EQ(kw_offsetY(*table_), -54);
  EXPECT_EQ(header->stateLabel()->text(), "正在刷新数据中...");
  EXPECT_EQ(refreshes_, 0) << "the callback waits for the inset animation";
  display_->step(0.5);
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(kw_offsetY(*table_), -54) << "the header stays in view while refreshing";
  display_->writeSnapshot("refresh_header_refreshing");

  header->endRefreshing();
  header->endRefreshing();  // a second end changes nothing more
  display_->step(1.0);
  EXPECT_EQ(header->state(), State::Idle);
  // After the end, inset and offset are back at 0 and the callback count stays 1. The header has
  // recorded an updated time, shown as a time of today.
  EXPECT_EQ(kw_insetT(*table_), 0);
  EXPECT_EQ(kw_offsetY(*table_), 0);
  EXPECT_EQ(refreshes_, 1);
  ASSERT_TRUE(header->updatedTime().has_value());
  EXPECT_NE(header->updatedTimeLabel()->text().find("最后更新：今天 "), std::string::npos);
}

TEST_F(HeaderTest, ReleasingShortOfTheThresholdNeverRefreshes) {
  auto header = addRecordingHeader();
  // The header never leaves Idle, yet pullingPercent stays above zero after the table settles.
  dragBy(80);
  display_->step(1.0);
  EXPECT_TRUE(header->states.empty());
  EXPECT_GT(header->pullingPercent(), 0);
  EXPECT_EQ(kw_insetT(*table_), 0);
  EXPECT_EQ(refreshes_, 0);
}

// The threshold sits one header height above where the header starts to
// show: at it the header stays idle, one point further it would refresh.
TEST_F(HeaderTest, ThresholdFollowsTheSavedTopInset) {
  struct Case {
    const char* name;
    double topInset;
  };
  for (const Case& c : {Case{"no inset", 0}, Case{"under a bar", 64}}) {
    SCOPED_TRACE(c.name);
    table_->setContentInset({c.topInset, 0, 0, 0});
    auto header = addRecordingHeader();
    startDragging();
    // With the 64-point inset, the threshold is −118 and the refreshing inset is 118.
    const double threshold = -c.topInset - 54;
    table_->setContentOffset({0, threshold});
    EXPECT_EQ(header->state(), State::Idle);
    EXPECT_DOUBLE_EQ(header->pullingPercent(), 1.0);
    table_->setContentOffset({0, threshold - 1});
    EXPECT_EQ(header->state(), State::Pulling);
    // Moving back to the threshold during the drag returns Pulling to Idle; only a release past it
    // refreshes.
    table_->setContentOffset({0, threshold});
    EXPECT_EQ(header->state(), State::Idle);
    table_->setContentOffset({0, threshold - 10});
    display_->touchUp({160, 120});
    display_->step(1.0);
    EXPECT_EQ(header->state(), State::Refreshing);
    EXPECT_EQ(kw_insetT(*table_), c.topInset + 54);
    header->endRefreshing();
    display_->step(1.0);
    EXPECT_EQ(kw_insetT(*table_), c.topInset);
    // Removing the header lets the next case attach a fresh one to the same table.
    removeHeader(*table_);
  }
}

TEST_F(HeaderTest, LastUpdateLineFollowsTheCalendar) {
  // Pins the now provider just after midnight, so nearby times fall on today, the previous day,
  // earlier months and a past year. The returned previous provider is restored at the end.
  const base::Date now = base::dateFromComponents({2026, 3, 1, 0, 5, 0});
  auto previous = base::setNowProvider([now] { return base::timeIntervalSince1970(now); });
  struct Case {
    const char* name;
    std::optional<base::DateComponents> time;
    const char* text;
  };
  // Only times on the current day get the today form. Other days of the current year show
  // month-day and time, and other years add the year. The cases sharing now's day of the month
  // show that month and year are compared, not the day number alone.
  const Case cases[] = {
      {"never refreshed", std::nullopt, "最后更新：无记录"},
      {"just after midnight today", base::DateComponents{2026, 3, 1, 0, 1, 0}, "最后更新：今天 00:01"},
      {"yesterday, the last day of the month", base::DateComponents{2026, 2, 28, 23, 59, 0},
       "最后更新：02-28 23:59"},
      {"the first day of a past month", base::DateComponents{2026, 1, 1, 9, 30, 0},
       "最后更新：01-01 09:30"},
      {"same day of the month, another month", base::DateComponents{2026, 2, 1, 0, 1, 0},
       "最后更新：02-01 00:01"},
      {"last year", base::DateComponents{2025, 12, 31, 23, 59, 0}, "最后更新：2025-12-31 23:59"},
      {"same day, another year", base::DateComponents{2025, 3, 1, 0, 1, 0},
       "最后更新：2025-03-01 00:01"},
  };
  auto header = ui::View::create<KWRefreshHeader>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<base::Date> time;
    if (c.time) time = base::dateFromComponents(*c.time);
    header->setUpdatedTime(time);
    EXPECT_EQ(header->updatedTimeLabel()->text(), c.text);
  }
  // A custom title closure replaces the built-in format entirely.
  header->setUpdatedTimeTitle([](std::optional<base::Date>) { return std::string("刚刚"); });
  header->setUpdatedTime(now);
  EXPECT_EQ(header->updatedTimeLabel()->text(), "刚刚");
  base::setNowProvider(previous);
}

TEST_F(HeaderTest, UpdatedTimeIsKeptUnderItsDateKey) {
  const base::Date first = base::dateFromTimeIntervalSince1970(1700000000);
  const base::Date second = base::dateFromTimeIntervalSince1970(1710000000);
  auto a = ui::View::create<KWRefreshHeader>();
  a->setDateKey("parcels");
  a->setUpdatedTime(first);
  auto b = ui::View::create<KWRefreshHeader>();
  b->setUpdatedTime(second);  // the default key

  // A fresh UserDefaults over the settings file shows that setUpdatedTime wrote each time under
  // its own key, with no explicit save.
  base::UserDefaults stored(settingsFile_);  // what reached the disk
  ASSERT_TRUE(stored.dateForKey("parcels").has_value());
  EXPECT_DOUBLE_EQ(base::timeIntervalSince1970(*stored.dateForKey("parcels")), 1700000000);
  ASSERT_TRUE(stored.dateForKey("KWRefreshHeaderUpdatedTimeKey").has_value());
  EXPECT_DOUBLE_EQ(base::timeIntervalSince1970(*stored.dateForKey("KWRefreshHeaderUpdatedTimeKey")),
                   1710000000);

  auto again = ui::View::create<KWRefreshHeader>();
  // Setting the key on a new header loads the time stored under it.
  again->setDateKey("parcels");
  ASSERT_TRUE(again->updatedTime().has_value());
  EXPECT_DOUBLE_EQ(base::timeIntervalSince1970(*again->updatedTime()), 1700000000);
  EXPECT_EQ(ui::View::create<KWRefreshHeader>()->dateKey(), "KWRefreshHeaderUpdatedTimeKey");
}

TEST_F(HeaderTest, BeginRefreshingOffScreenStartsWhenFirstDrawn) {
  auto table = makeTable();
  auto header = addLegendHeaderWithRefreshingBlock(*table, [this] { ++refreshes_; });
  // Off screen the header only marks WillRefresh. The refresh and its 54-point inset start once
  // the table is in the window and drawn.
  header->beginRefreshing();
  EXPECT_EQ(header->state(), State::WillRefresh);
  display_->step(0.5);
  EXPECT_EQ(refreshes_, 0);
  window_->addSubview(table);
  display_->settle();
  EXPECT_EQ(header->state(), State::Refreshing);
  EXPECT_EQ(kw_insetT(*table), 54);
  display_->step(0.5);
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(HeaderTest, TargetActionRunsAfterTheClosureAndAMissingTargetIsSkipped) {
  struct Screen : platform::base::Object {
    void reflushPackageNew(KWRefreshComponent& sender) { senders.push_back(&sender); }
    std::vector<KWRefreshComponent*> senders;
  };
  auto screen = std::make_shared<Screen>();
  auto header = addLegendHeaderWithRefreshingTarget(*table_, screen, &Screen::reflushPackageNew);
  header->beginRefreshing();
  EXPECT_EQ(header->state(), State::Refreshing);
  // The action is sent one step later, with the header itself as sender.
  EXPECT_TRUE(header->refreshingAction().respondsTo(screen.get()));
  display_->step(0.5);
  ASSERT_EQ(screen->senders.size(), 1u);
  EXPECT_EQ(screen->senders[0], header.get());

  header->endRefreshing();
  display_->step(1.0);
  // This drops the test's only handle on the target; a later refresh still runs the closure once.
  screen.reset();
  header->setRefreshingBlock([this] { ++refreshes_; });
  header->beginRefreshing();
  display_->step(0.5);
  EXPECT_EQ(refreshes_, 1);
}

// Removing or replacing a header in the middle of a refresh must give the
// scroll view back the top inset the header added.
TEST_F(HeaderTest, LeavingWhileRefreshingGivesBackTheTopInset) {
  struct Case {
    const char* name;
    void (*leave)(ui::TableView&);
  };
  const Case cases[] = {
      {"removed", [](ui::TableView& t) { removeHeader(t); }},
      {"replaced", [](ui::TableView& t) { addGifHeader(t); }},
      {"taken off directly", [](ui::TableView& t) { header(t)->removeFromSuperview(); }},
  };
  // Refreshing raises the 64-point inset to 118, and each way of leaving must restore 64 with the
  // offset at −64. `old` keeps the departed header alive so its state and a late end can be
  // checked.
  table_->setContentInset({64, 0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto old = addLegendHeader(*table_);
    old->beginRefreshing();
    display_->step(0.5);
    ASSERT_EQ(kw_insetT(*table_), 118);
    c.leave(*table_);
    display_->step(0.5);
    EXPECT_EQ(kw_insetT(*table_), 64);
    EXPECT_EQ(kw_offsetY(*table_), -64);
    EXPECT_EQ(old->state(), State::Idle);
    EXPECT_FALSE(old->updatedTime().has_value()) << "an unfinished refresh stores no time";
    old->endRefreshing();  // the owner's late end touches nothing
    display_->step(0.5);
    EXPECT_EQ(kw_insetT(*table_), 64);
  }
}

}  // namespace
}  // namespace courier::refresh
