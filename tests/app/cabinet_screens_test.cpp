// The main tab bar, the cabinets tab and the my-cabinets screen against the
// stand-in, through the headless display.
#include <gtest/gtest.h>

#include "app/rv_cabinet_cell.h"
#include "app/rv_cabinet_controller.h"
#include "app/rv_map_controller.h"
#include "app/rv_my_cabinet_controller.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/controls/table_view.h"
#include "tests/app/screens_fixture.h"
#include "tests/app/test_screens.h"
#include "tests/map/services/map_services_fixture.h"
#include "tests/map/tiles/standin_fixture.h"

namespace courier::app::testing {
namespace {

using platform::base::Value;

using CabinetScreensTest = ScreensTest;

// Reads the community name of a section's first record; the section must not be empty, since
// front() on an empty vector is undefined.
std::string communityOf(const std::vector<Value>& section) { return section.front()["communityName"].stringValue(); }

TEST_F(CabinetScreensTest, LoginLeadsToTheTabBarWhoseHighlightFollowsTheTab) {
  auto main = loginToMain();
  // Each tab is a third of the 320-point width, 106.67 points, so the highlight for tab i is
  // expected at i * third; the fractional values are compared with EXPECT_DOUBLE_EQ.
  const double third = display_->size().width / 3;
  EXPECT_EQ(main->tabC()->selectedIndex(), 0u);
  EXPECT_EQ(main->selectView()->frame().origin.x, 0);
  EXPECT_FALSE(main->selectView()->isHidden());
  display_->writeSnapshot("main_tab_cabinets");

  display_->tap(tabPoint(1));
  EXPECT_EQ(main->tabC()->selectedIndex(), 1u);
  EXPECT_DOUBLE_EQ(main->selectView()->frame().origin.x, third);
  display_->tap(tabPoint(2));
  EXPECT_DOUBLE_EQ(main->selectView()->frame().origin.x, 2 * third);
  display_->writeSnapshot("main_tab_mine");
  // Selecting a tab from code must move the highlight back to 0, as a tap does.
  main->setSelectIdx(0);
  EXPECT_EQ(main->tabC()->selectedIndex(), 0u);
  EXPECT_EQ(main->selectView()->frame().origin.x, 0);

  // The highlight is expected to hide while any controller covers the main screen and to come back
  // once that controller is dismissed.
  auto cover = ui::ViewController::create<ui::ViewController>();
  main->presentViewController(cover, false);
  display_->settle();
  EXPECT_TRUE(main->selectView()->isHidden()) << "hidden while covered";
  main->dismissViewController(false);
  display_->settle();
  EXPECT_FALSE(main->selectView()->isHidden());
}

TEST_F(CabinetScreensTest, CabinetsAreGroupedByCommunityWithTheirFreeBoxes) {
  auto main = loginToMain();
  auto screen = main->cabinet();
  // The seeded courier keeps LZ1001, LZ1002 (阳光花园) and LZ2001 (翠湖小区).
  ASSERT_EQ(screen->tDataSource().size(), 2u);
  EXPECT_EQ(communityOf(screen->tDataSource()[0]), "阳光花园");
  EXPECT_EQ(screen->tDataSource()[0].size(), 2u);
  EXPECT_EQ(screen->tDataSource()[0][1]["lockerId"].stringValue(), "LZ1002");
  EXPECT_EQ(screen->tDataSource()[1].size(), 1u);
  auto& table = *screen->tableV();
  // Pins the header heights the screen returns: 39 for the first section and 38 for the others.
  EXPECT_EQ(screen->tableViewHeightForHeaderInSection(table, 0), 39);
  EXPECT_EQ(screen->tableViewHeightForHeaderInSection(table, 1), 38);
  auto cell = std::dynamic_pointer_cast<RVCabinetCell>(table.cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->style(), ui::TableViewCellStyle::Value1);
  // The cell texts are built from the seeded record of LZ1001: its lockerId and its three free-box
  // counts, each count in parentheses.
  EXPECT_EQ(cell->nameLabel()->text(), "LZ1001号柜子");
  EXPECT_EQ(cell->bigLabel()->text(), "大柜(0)");
  EXPECT_EQ(cell->midLabel()->text(), "中柜(2)");
  EXPECT_EQ(cell->smlLabel()->text(), "小柜(5)");
  display_->writeSnapshot("cabinet_list");
}

// Only a text holding exactly two comma-separated finite numbers counts as a position, with spaces
// around them allowed. Non-text values, one or three parts, empty parts, words, nan, inf, hex and
// an overflowing 1e400 are all refused, as are 200 as the first number and 95 as the second.
TEST(CabinetPosition, OnlyTwoNumbersInRangeArePositions) {
  struct Case {
    Value yx;
    bool usable;
  };
  const Case cases[] = {
      {"116.300000,39.900000", true}, {"-73.98,40.75", true}, {" 116.3 , 39.9 ", true},
      {"", false},  {Value(), false},      {116.3, false},      {"116.3", false},
      {"39.9,116.3,1", false},      {"abc,def", false},  {"116.3,", false},
      {"200,39.9", false},          {"116.3,95", false}, {"nan,1", false},
      {"inf,1", false},             {"0x10,1", false},   {"1e400,1", false},
  };
  for (const auto& c : cases) {
    // The value's description labels a failing case.
    EXPECT_EQ(parseCabinetPosition(c.yx).has_value(), c.usable) << c.yx.description();
  }
}

TEST_F(CabinetScreensTest, OnlyAUsablePositionOpensTheMap) {
  auto main = loginToMain();
  // The map screen's tiles and services come from their stand-ins.
  (void)map::testing::sharedStandin();
  (void)map::testing::pointServicesAtStandin();
  // Replaces the session's cabinet list with three records. Records 7 and 8 share community A and
  // form section 0, with rows 0 and 1. Record 9 has a null community and forms section 1. Only
  // record 7 has a usable yx; record 8 has a single number and record 9 has no yx at all.
  cyHttp::sharedCache().setValue(
      kSessionUserCabinet,
      Value::array({Value::dictionary({{"lockerId", 7}, {"communityName", "A"}, {"yx", "116.3,39.9"}}),
                    Value::dictionary({{"lockerId", 8}, {"communityName", "A"}, {"yx", "39.9"}}),
                    Value::dictionary({{"lockerId", 9}, {"communityName", Value()}})}));
  auto screen = main->cabinet();
  // Without reloadData the table would keep the list it was built from at login.
  screen->reloadData();
  display_->settle();
  auto& table = *screen->tableV();
  // Rows {0,1} (record 8) and {1,0} (record 9) have no usable position, so selecting them must
  // present nothing.
  screen->tableViewDidSelectRowAtIndexPath(table, {0, 1});
  screen->tableViewDidSelectRowAtIndexPath(table, {1, 0});
  display_->settle();
  EXPECT_EQ(main->presentedViewController(), nullptr) << "no usable position: no map";
  screen->tableViewDidSelectRowAtIndexPath(table, {0, 0});
  auto map = std::dynamic_pointer_cast<RVMapController>(main->presentedViewController());
  ASSERT_TRUE(map);
  ASSERT_TRUE(runUntil([&] { return !map->currPosition().empty(); })) << "set once the map is on screen";
  // The position text joins both numbers, the community name and a final part that is empty for
  // this record.
  EXPECT_EQ(map->currPosition(), "116.3,39.9,A,") << "missing texts are empty, never (null)";
  map->dismissViewController(false);
  display_->settle();
  auto cell = std::dynamic_pointer_cast<RVCabinetCell>(table.cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->addressLabel()->text(), "");
  // Record 9 carries no counts, so its label shows empty parentheses.
  EXPECT_EQ(cell->bigLabel()->text(), "大柜()");
}

TEST_F(CabinetScreensTest, HostileCabinetRecordsShowAndOpenNothing) {
  // Set before loginToMain, because the cabinets tab already holds its list when loginToMain
  // returns.
  peer_->setControl(Value::dictionary({{"hostile", true}}));
  auto main = loginToMain();
  auto screen = main->cabinet();
  ASSERT_EQ(screen->tDataSource().size(), 1u) << "one very long community name";
  auto& table = *screen->tableV();
  auto cell = std::dynamic_pointer_cast<RVCabinetCell>(table.cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->bigLabel()->text(), "大柜(0)") << "counts sent as text";
  screen->tableViewDidSelectRowAtIndexPath(table, {0, 0});
  display_->settle();
  EXPECT_EQ(main->presentedViewController(), nullptr) << "no \"yx\": no map";
  display_->writeSnapshot("cabinet_list_hostile");
}

TEST_F(CabinetScreensTest, DeletingASavedCabinetAfterConfirmation) {
  auto main = loginToMain();
  auto screen = ui::ViewController::create<RVMyCabinetController>();
  main->presentViewController(screen, false);
  // Waits for the request, then the two sections, then the HUD's exit, so later taps reach the
  // alert and not the HUD.
  ASSERT_TRUE(waitForRequests(kMySaveCabinetURI, 1));
  ASSERT_TRUE(runUntil([&] { return screen->tDataSource().size() == 2; }));
  waitForHudGone();
  auto& table = *screen->mainTable();
  auto band = screen->tableViewViewForHeaderInSection(table, 0);
  // The count label sits in section 0's header band under tag kCommunityLabelTag + 1 and reports
  // the total and saved cabinets, 3 and 2.
  auto count = std::dynamic_pointer_cast<ui::Label>(band->viewWithTag(kCommunityLabelTag + 1));
  ASSERT_TRUE(count);
  EXPECT_EQ(count->text(), "共3台柜子,已收藏2台");
  display_->writeSnapshot("my_cabinets");

  // Cancel sends nothing.
  screen->tableViewCommitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {1, 0});
  ASSERT_TRUE(screen->deleteAlert());
  display_->settle();
  display_->tap(centre(screen->deleteAlert()->buttonAtIndex(0)));
  EXPECT_FALSE(screen->deleteAlert());
  drainMain(0.2);
  EXPECT_TRUE(requestsTo(kDelMySaveCabinetURI).empty());

  // The only cabinet of 翠湖小区 goes, and its section with it.
  screen->tableViewCommitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, {1, 0});
  auto alert = screen->deleteAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), "删除该柜子");
  display_->settle();
  // Button 1 confirms, and the request must carry LZ2001's lockerId.
  display_->tap(centre(alert->buttonAtIndex(1)));
  ASSERT_TRUE(waitForRequests(kDelMySaveCabinetURI, 1));
  EXPECT_EQ(pairValue(requestsTo(kDelMySaveCabinetURI)[0]["query"], "lockerId").stringValue(), "LZ2001");
  ASSERT_TRUE(runUntil([&] { return screen->tDataSource().size() == 1; }));
  // The session list in the shared cache shrinks to two, and the cabinets tab reads that list
  // after the dismissal.
  EXPECT_EQ(cyHttp::sharedCache()[kSessionUserCabinet].count(), 2u);
  screen->dismissViewController(false);
  display_->settle();
  EXPECT_EQ(main->cabinet()->tDataSource().size(), 1u) << "the cabinets tab shows the new list";

  // The stand-in serves the whole test binary: collect the cabinet again.
  auto restore = ui::ViewController::create<RecordingScreen>();
  restore->get("/courierController/addMySaveCabinet", Value::dictionary({{"userId", "1001"}, {"lockerId", "LZ2001"}}),
               Value::dictionary({{"method", "get"}, {"hud", ""}}));
  // The reply holds three records again, which the later tests of this binary rely on.
  ASSERT_TRUE(runUntil([&] { return restore->replies.size() == 1; }));
  EXPECT_EQ(restore->replies[0].count(), 3u);
}

}  // namespace
}  // namespace courier::app::testing
