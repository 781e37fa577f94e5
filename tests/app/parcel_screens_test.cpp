// The parcels tab and the parcel detail screen against the stand-in, through
// the headless display.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/rv_package_cell.h"
#include "app/rv_package_controller.h"
#include "app/rv_package_detail_contoller.h"
#include "platform/threads/clock.h"
#include "platform/threads/perform.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/table_view.h"
#include "tests/app/screen_driver.h"
#include "tests/app/screens_fixture.h"
#include "ui/refresh/kw_refresh_const.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"
#include "ui/refresh/kw_refresh_scroll_view.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

// openParcels logs in, taps the second tab and returns the parcels controller; paging and settled
// read the request log and wait for the screen's requests to end.
class ParcelScreensTest : public ScreensTest {
 protected:
  std::shared_ptr<RVPackageController> openParcels() {
    auto main = loginToMain();
    display_->tap(tabPoint(1));
    return main->package();
  }
  // "status", "start" and "end" of a logged list request.
  static std::string paging(const Value& record) {
    return pairValue(record["query"], "status").stringValue() + ":" + pairValue(record["query"], "start").stringValue() +
           "-" + pairValue(record["query"], "end").stringValue();
  }
  // Returns false if the screen still has requests running when runUntil gives up.
  bool settled(const std::shared_ptr<RVPackageController>& screen) {
    return runUntil([&] { return screen->runningRequests().empty(); });
  }
};

// One section per parcel: the first page of 10 records gives 10 sections.
TEST_F(ParcelScreensTest, FirstLoadMorePagesAndRefreshFollowTheStoredCount) {
  auto screen = openParcels();
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, 1));
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  EXPECT_EQ(screen->mainTable()->numberOfSections(), 10);
  // The list request carries the logged-in user's id from the session.
  EXPECT_EQ(pairValue(requestsTo(kQueryExpressesURI)[0]["query"], "userId").stringValue(), "1001");
  display_->writeSnapshot("parcel_list");

  // Each load-more asks for the next 10 from the stored count: 10 gives "0:10-20", then 20 gives
  // "0:20-30".
  screen->reflushPackageMore();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 20; }));
  screen->reflushPackageMore();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 30; }));
  // Another appearance keeps the lists and sends nothing.
  display_->tap(tabPoint(0));
  display_->tap(tabPoint(1));
  drainMain(0.3);
  // A refresh starts again at the first page, so the 30 records are replaced by 10 and the fourth
  // request is "0:0-10".
  screen->reflushPackageNew();
  ASSERT_TRUE(settled(screen));
  EXPECT_EQ(screen->dataSource().count(), 10u);

  std::vector<std::string> sent;
  for (const auto& r : requestsTo(kQueryExpressesURI)) sent.push_back(paging(r));
  EXPECT_EQ(sent, (std::vector<std::string>{"0:0-10", "0:10-20", "0:20-30", "0:0-10"}));
}

TEST_F(ParcelScreensTest, FilterChoiceRestartsOnlyOnAChange) {
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  // Index 0 is the filter already chosen, so choosing it again sends no request.
  screen->selectItem(0);
  drainMain(0.3);
  EXPECT_EQ(requestsTo(kQueryExpressesURI).size(), 1u) << "the chosen entry again sends nothing";

  screen->selectItem(3);
  // The sections are cleared at the moment of the choice, before the filter's reply arrives.
  EXPECT_EQ(screen->mainTable()->numberOfSections(), 0) << "the table empties at once";
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  EXPECT_EQ(paging(requestsTo(kQueryExpressesURI).back()), "3:0-10");
  for (std::size_t i = 0; i < screen->dataSource().count(); ++i) {
    EXPECT_EQ(screen->dataSource()[i]["status"].intValue(), 3);
  }
  // The cached list under "0" belongs to the filter shown before and is emptied by the change of
  // filter.
  EXPECT_EQ(cyHttp::sharedCache()[kSessionUserPackage]["0"].count(), 0u) << "the list shown before is emptied";
  display_->writeSnapshot("parcel_list_recycled");
}

// A fault with a 1.0 delay applied once holds back the first refresh's reply; the second refresh,
// sent 0.3 later, is answered at once, and the late reply must not be added to the list.
TEST_F(ParcelScreensTest, LateRepliesOfAnotherFilterOrAnOlderRefreshNeverFillTheShownList) {
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  // A refresh whose reply comes late, then a second one answered at once.
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary(
                      {{"path", kQueryExpressesURI}, {"delay", 1.0}, {"times", 1}})})}}));
  // (The log records a request once answered: the fault, once only, holds
  // the first reply back while the second is sent.)
  screen->reflushPackageNew();
  drainMain(0.3);
  screen->reflushPackageNew();
  // Three requests: the first load and the two refreshes.
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, 3));
  ASSERT_TRUE(settled(screen));
  EXPECT_EQ(screen->dataSource().count(), 10u) << "the superseded page is not appended";

  // A slow page of "全部", then the choice of "已取件".
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary(
                      {{"path", kQueryExpressesURI}, {"delay", 1.0}, {"times", 1}})})}}));
  // The same one-time delay now holds back a load-more of the first filter; choosing index 2
  // before it returns must leave only that filter's records in the list.
  screen->reflushPackageMore();
  drainMain(0.3);
  screen->selectItem(2);
  // Five requests: the three above, the slow load-more and the new filter's first page.
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, 5));
  ASSERT_TRUE(settled(screen));
  ASSERT_EQ(screen->dataSource().count(), 10u);
  for (std::size_t i = 0; i < screen->dataSource().count(); ++i) {
    EXPECT_EQ(screen->dataSource()[i]["status"].intValue(), 2);
  }
}

TEST_F(ParcelScreensTest, ASecondFilterChoiceWhileTheFirstIsSlowSendsItsOwnRequest) {
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  // The first load ends the header's refreshing after a short delay: let
  // that pass, as a courier's tap would.
  bool endPassed = false;
  // A delayed task with the header's end delay passes the same time the header waits after the
  // first load, so its refreshing has ended before the filter is chosen.
  platform::threads::performAfterDelay(refresh::kKWRefreshHeaderEndDelay, [&] { endPassed = true; });
  ASSERT_TRUE(runUntil([&] { return endPassed; }));
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary(
                      {{"path", kQueryExpressesURI}, {"delay", 2.0}, {"times", 1}})})}}));
  screen->selectItem(2);
  // The header spins and the "已取件" request is out, its reply held back.
  ASSERT_TRUE(runUntil([&] { return !screen->runningRequests().empty(); }));
  // The header is still refreshing from the first choice while the second choice is made.
  ASSERT_TRUE(refresh::legendHeader(*screen->mainTable())->isRefreshing());
  screen->selectItem(3);
  // The longer 20.0 limit covers the 2.0 delay held on the first choice's reply.
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }, 20.0))
      << "已回收 stays empty: its choice sent nothing";
  for (std::size_t i = 0; i < screen->dataSource().count(); ++i) {
    EXPECT_EQ(screen->dataSource()[i]["status"].intValue(), 3);
  }
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, 3));
  ASSERT_TRUE(settled(screen));
  std::vector<std::string> sent;
  for (const auto& r : requestsTo(kQueryExpressesURI)) sent.push_back(paging(r));
  // Index 0 is the first load and stays in place; only the two filter requests are sorted.
  std::sort(sent.begin() + 1, sent.end());  // the log keeps the order of the answers
  EXPECT_EQ(sent, (std::vector<std::string>{"0:0-10", "2:0-10", "3:0-10"}));
  EXPECT_EQ(screen->curSelectedIndex(), 3);
}

TEST_F(ParcelScreensTest, HostileAndEmptyRepliesKeepTheListUsable) {
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  // With the "hostile" control the next load-more must still append its 10 records.
  peer_->setControl(Value::dictionary({{"hostile", true}}));
  screen->reflushPackageMore();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 20; }));
  display_->settle();
  // Past the end: an empty page changes nothing and the next pull asks again.
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", kQueryExpressesURI},
                                                   {"body", R"({"code":0,"message":"","data":[]})"}})})}}));
  // Both load-mores after an empty page ask "0:20-30": an empty reply does not move the start, and
  // the count stays 20.
  screen->reflushPackageMore();
  ASSERT_TRUE(settled(screen));
  screen->reflushPackageMore();
  ASSERT_TRUE(settled(screen));
  EXPECT_EQ(screen->dataSource().count(), 20u);
  auto sent = requestsTo(kQueryExpressesURI);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(paging(sent[2]), "0:20-30");
  EXPECT_EQ(paging(sent[3]), "0:20-30");
}

TEST_F(ParcelScreensTest, ALoadMoreDuringARefreshLeavesEachParcelOnce) {
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  ASSERT_TRUE(settled(screen));
  auto header = refresh::legendHeader(*screen->mainTable());
  auto footer = refresh::legendFooter(*screen->mainTable());
  ASSERT_TRUE(runUntil([&] { return !header->isRefreshing() && !footer->isRefreshing(); }));
  // The refresh's reply is held back 3.0 once, so the load-more below is tapped while that refresh
  // is still running.
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary(
                      {{"path", kQueryExpressesURI}, {"delay", 3.0}, {"times", 1}})})}}));
  // The courier pulls to refresh, then taps "点击加载更多" while it spins.
  header->beginRefreshing();
  ASSERT_TRUE(runUntil([&] { return !screen->runningRequests().empty(); }));
  // A load-more tapped during a refresh sends no request and its footer stops refreshing all the
  // same, which is why the log has no page between the two "0:0-10" requests.
  footer->buttonClick();
  ASSERT_TRUE(runUntil([&] { return !footer->isRefreshing(); })) << "the load-more ends as a finished one does";
  ASSERT_TRUE(settled(screen));
  EXPECT_EQ(screen->dataSource().count(), 10u);
  // Only after the refresh has settled does load-more ask for "0:10-20", giving 20 distinct
  // expressIds.
  screen->reflushPackageMore();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 20; }));
  ASSERT_TRUE(settled(screen));
  std::set<std::string> numbers;
  for (std::size_t i = 0; i < screen->dataSource().count(); ++i) {
    numbers.insert(screen->dataSource()[i]["expressId"].stringValue());
  }
  EXPECT_EQ(numbers.size(), 20u) << "no parcel twice, none left out";
  std::vector<std::string> sent;
  for (const auto& r : requestsTo(kQueryExpressesURI)) sent.push_back(paging(r));
  EXPECT_EQ(sent, (std::vector<std::string>{"0:0-10", "0:0-10", "0:10-20"}));
}

TEST(ParcelCell, StatusAndBoxSizeChooseTextsAndImages) {
  struct Case {
    Value status, type, boxSize;
    std::string text, flag, stamp;
    bool stampHidden;
  };
  // Each case gives status, type and boxSize and the texts and image names expected; the third
  // case passes boxSize as a string, and the last passes null type and boxSize, which hides the
  // stamp.
  const Case cases[] = {
      {2, 1, 2, "已取件", "is_takeing_icon", "take_state", false},
      {5, 3, 0, "未知", "is_loading_icon", "", false},
      {3, 0, "1", "已回收", "is_recycling_icon", "recycling_state", false},
      {1, Value(), Value(), "未取件", "", "", true},
  };
  for (const auto& c : cases) {
    // A fresh cell for every case, so nothing carries over from the case before.
    auto cell = ui::TableViewCell::create<RVPackageCell>(ui::TableViewCellStyle::Value1, kPackageCellID);
    cell->fill(Value::dictionary({{"status", c.status}, {"type", c.type}, {"boxSize", c.boxSize}}));
    EXPECT_EQ(cell->stateLabel()->text(), c.text);
    EXPECT_EQ(cell->flagName(), c.flag) << c.text;
    EXPECT_EQ(cell->stampName(), c.stamp) << c.text;
    EXPECT_EQ(cell->stateStamp()->isHidden(), c.stampHidden) << c.text;
  }
}

TEST_F(ParcelScreensTest, ResendCountsDownFromSixtyToTheButtonsReturn) {
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 10; }));
  // Selecting row 0 of section 0 opens the detail of the first record through the main tab bar.
  screen->tableViewDidSelectRowAtIndexPath(*screen->mainTable(), {0, 0});
  auto main = RVMainTabBarController::getMain();
  ASSERT_TRUE(runUntil([&] { return main->presentedViewController() != nullptr; }));
  auto detail = std::dynamic_pointer_cast<RVPackageDetailContoller>(main->presentedViewController());
  ASSERT_TRUE(detail);
  ASSERT_TRUE(runUntil([&] { return detail->isViewVisible(); })) << "the presentation has ended";
  display_->settle();
  const Value record = screen->dataSource()[0];
  EXPECT_EQ(detail->telphone()->text(), "TEL:" + record["receiverPhoneNumber"].stringValue());
  EXPECT_EQ(detail->resendBtn()->currentTitle(), "重发消息");
  // The first record has status 1, the only status that may resend.
  EXPECT_TRUE(detail->resendBtn()->isEnabled()) << "status 1 may resend";
  display_->writeSnapshot("parcel_detail");

  // The button must stop moving before the test clock takes over, so the tap lands on its resting
  // centre.
  waitUntilStill(detail->resendBtn());
  // From here timers follow the test clock: each advance of 1.0 followed by running the main loop
  // idle moves the countdown one step.
  platform::threads::ScopedTestClock clock;
  display_->tap(centre(detail->resendBtn()));
  // Once the send has succeeded the count starts at kParcelSmsResendSeconds, shown as "60" on the
  // disabled button.
  ASSERT_TRUE(runUntil([&] { return detail->timeCount() == kParcelSmsResendSeconds; }));
  const Value sent = requestsTo(kSendPhoneMsgURI).at(0);
  EXPECT_EQ(pairValue(sent["query"], "expressId").stringValue(), record["expressId"].stringValue());
  EXPECT_EQ(pairValue(sent["query"], "authCode").stringValue(), record["authCode"].stringValue());
  EXPECT_EQ(detail->resendBtn()->currentTitle(), "60");
  EXPECT_FALSE(detail->resendBtn()->isEnabled());
  clock->advance(1.0);
  platform::threads::RunLoop::main().runUntilIdle();
  EXPECT_EQ(detail->resendBtn()->currentTitle(), "59");
  // 58 more seconds take the title from "59" to "1": one second plus 58 gives 59 seconds elapsed.
  for (int i = 0; i < 58; ++i) {
    clock->advance(1.0);
    platform::threads::RunLoop::main().runUntilIdle();
  }
  EXPECT_EQ(detail->resendBtn()->currentTitle(), "1");
  EXPECT_FALSE(detail->resendBtn()->isEnabled());
  // The sixtieth second ends the countdown: the button is enabled again with its resend title.
  clock->advance(1.0);
  platform::threads::RunLoop::main().runUntilIdle();
  EXPECT_EQ(detail->resendBtn()->currentTitle(), "重发信息");
  EXPECT_TRUE(detail->resendBtn()->isEnabled());
  // Let the HUD's message run out before the real clock returns.
  clock->advance(5.0);
  platform::threads::RunLoop::main().runUntilIdle();
}

TEST_F(ParcelScreensTest, AFailedResendStartsNoCountdown) {
  auto main = loginToMain();
  // This detail is built and presented directly from the main controller, without going through
  // the parcels list.
  auto detail = ui::ViewController::create<RVPackageDetailContoller>();
  detail->setPackageInfo(Value::dictionary({{"status", 1}, {"expressId", 1}, {"authCode", "x"},
                                            {"receiverPhoneNumber", "13700000000"}, {"boxSize", 3}}));
  main->presentViewController(detail, false);
  display_->settle();
  // The record has no waybill value, so its field shows empty text.
  EXPECT_EQ(detail->panel().waybill->text(), "") << "a missing value is empty text";
  display_->tap(centre(detail->resendBtn()));
  ASSERT_TRUE(waitForRequests(kSendPhoneMsgURI, 1));
  ASSERT_TRUE(runUntil([&] { return detail->runningRequests().empty(); }));
  // The send is made and its reply handled, yet the count stays 0 and the button keeps its first
  // title and stays enabled.
  EXPECT_EQ(detail->timeCount(), 0);
  EXPECT_EQ(detail->resendBtn()->currentTitle(), "重发消息");
  EXPECT_TRUE(detail->resendBtn()->isEnabled());
}

}  // namespace
}  // namespace courier::app::testing

namespace courier::app::testing {
namespace {

// A single page of 60 records is scrolled end to end ten times, alternating direction; weak
// pointers to every cell seen show afterwards how many cells are still alive.
TEST_F(ParcelScreensTest, CellsScrolledAwayAreFreed) {
  std::string page = R"({"code":0,"message":"","data":[)";
  for (int i = 0; i < 60; ++i) {
    if (i) page += ",";
    // Each record has a distinct expressId, a number "N" plus its index, and status 1.
    page += R"({"expressId":)" + std::to_string(i) + R"(,"number":"N)" + std::to_string(i) + R"(","status":1})";
  }
  page += "]}";
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", kQueryExpressesURI}, {"body", page}, {"times", 1}})})}}));
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 60; }));
  auto& table = *screen->mainTable();
  // The largest offset that still fills the view: the content height less the table's own height.
  const double bottom = table.contentSize().height - table.bounds().size.height;
  std::vector<std::weak_ptr<ui::TableViewCell>> made;
  std::size_t mostOnScreen = 0;
  for (int round = 0; round < 10; ++round) {
    for (double y = 0; y <= bottom; y += 60) {
      // Odd rounds run from the bottom up, even rounds from the top down, in steps of 60.
      table.setContentOffset({0, round % 2 ? bottom - y : y});
      auto cells = table.visibleCells();
      mostOnScreen = std::max(mostOnScreen, cells.size());
      for (const auto& cell : cells) made.emplace_back(cell);
    }
    display_->settle();
  }
  std::set<const ui::TableViewCell*> alive;
  for (const auto& w : made) {
    if (auto cell = w.lock()) alive.insert(cell.get());
  }
  ASSERT_GT(mostOnScreen, 0u);
  // Those on screen, and at most a screenful put aside for reuse.
  EXPECT_LE(alive.size(), 2 * mostOnScreen) << "of " << made.size() << " cells shown, the ones scrolled away live on";
}

TEST_F(ParcelScreensTest, AThousandParcelsWithDuplicatesAndGapsStayBrowsable) {
  // One page of 1000 records: repeated ids, records missing fields, odd kinds.
  std::string page = R"({"code":0,"message":"","data":[)";
  for (int i = 0; i < 1000; ++i) {
    if (i) page += ",";
    // Every seventh record (i = 0, 7, 14, …) is only {"expressId":1}; the others repeat ids
    // through i % 50, give status as a string, a null boxSize and an array as type, for example i
    // = 8 gives expressId 8, "N8" and status "3".
    page += i % 7 == 0 ? R"({"expressId":1})"
                       : R"({"expressId":)" + std::to_string(i % 50) + R"(,"number":"N)" + std::to_string(i) +
                             R"(","status":")" + std::to_string(i % 5) + R"(","boxSize":null,"type":[1]})";
  }
  page += "]}";
  peer_->setControl(Value::dictionary(
      {{"faults", Value::array({Value::dictionary({{"path", kQueryExpressesURI}, {"body", page}, {"times", 1}})})}}));
  auto screen = openParcels();
  ASSERT_TRUE(runUntil([&] { return screen->dataSource().count() == 1000; }));
  auto& table = *screen->mainTable();
  EXPECT_EQ(table.numberOfSections(), 1000);
  // Scrolling to the last offset forces rows near the end of the 1000 to be laid out.
  table.setContentOffset({0, table.contentSize().height - table.bounds().size.height});
  display_->settle();
  EXPECT_FALSE(table.visibleCells().empty());
  screen->reflushPackageMore();
  ASSERT_TRUE(waitForRequests(kQueryExpressesURI, 2));
  // The next page starts at the stored count of 1000, duplicates and partial records included.
  EXPECT_EQ(paging(requestsTo(kQueryExpressesURI)[1]), "0:1000-1010");
}

}  // namespace
}  // namespace courier::app::testing
