/*
 * Turns the session's cached cabinet records into a grouped table. groupByCommunity splits the
 * records into sections by community; cells show each record's name, address and box counts;
 * section headers reuse one band view whose label is found by tag. viewDidLoad creates the table,
 * and reloadData (run by initAll) must follow before any rows appear. Selecting a row opens the
 * map only if parseCabinetPosition accepts its "yx" text. The scan screen is reached through
 * openSweepFrom, which other screens share.
 */
#include "app/rv_cabinet_controller.h"

#include <cmath>
#include <cstdlib>

#include "app/rv_cabinet_cell.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_map_controller.h"
#include "app/rv_screen_kit.h"
#include "app/rv_sweep_controller.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/button.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
using platform::base::Value;

namespace {

// A whole decimal number (sign, digits, optional fraction, optional exponent)
// and nothing else.
std::optional<double> parseNumber(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Spaces at both ends are trimmed first, so " 12.5 " parses but "" and "   " give nothing.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod must consume every character, so "12abc" stops at 'a' and is rejected. A value that
  // overflows to infinity fails isfinite.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RVCabinetPosition> parseCabinetPosition(const Value& yx) {
  if (!yx.isString()) return std::nullopt;
  const std::string& text = *yx.asString();
  const auto comma = text.find(',');
  // Requires exactly one comma: "116.4,39.9" passes, but "116.4" and "1,2,3" do not.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return std::nullopt;
  // strtod also reads "nan", "inf" and hexadecimal: only plain digits count.
  if (text.find_first_not_of("0123456789.+-eE, ") != std::string::npos) return std::nullopt;
  const auto longitude = parseNumber(text.substr(0, comma));
  const auto latitude = parseNumber(text.substr(comma + 1));
  if (!longitude || !latitude) return std::nullopt;
  // Longitude must be within ±180 and latitude within ±90, so "200,10" has no position even though
  // both numbers parse.
  if (std::fabs(*longitude) > 180 || std::fabs(*latitude) > 90) return std::nullopt;
  return RVCabinetPosition{*longitude, *latitude};
}

std::vector<std::vector<Value>> groupByCommunity(const Value& records) {
  std::vector<std::string> keys;
  std::vector<std::vector<Value>> groups;
  for (std::size_t i = 0; i < records.count(); ++i) {
    const Value& record = records[i];
    // Records that are not dictionaries are skipped and appear in no section.
    if (!record.isDictionary()) continue;
    const std::string key = displayText(record["communityName"]);
    std::size_t at = 0;
    while (at < keys.size() && keys[at] != key) ++at;
    if (at == keys.size()) {
      keys.push_back(key);
      groups.emplace_back();
    }
    groups[at].push_back(record);
  }
  return groups;
}

std::shared_ptr<ui::View> makeCommunityBand(ui::TableView& table, bool withCount) {
  // A reused band is returned unchanged and keeps the layout it was built with, so withCount only
  // shapes newly made bands. Callers set the label text every time.
  if (auto reused = table.dequeueReusableHeaderFooterViewWithIdentifier(kCabinetHeaderID)) return reused;
  const double width = mainScreenWidth();
  auto band = ui::TableViewHeaderFooterView::create(kCabinetHeaderID);
  band->setFrame({{0, 0}, {width, 38}});
  band->contentView()->setBackgroundColor(g::colorFromRGB255(239, 238, 243));
  band->setBackgroundColor(g::colorFromRGB255(239, 238, 243));
  // With a count, the name takes the left half less margins and the count label takes the right
  // half; both are 38 tall.
  auto name = makeLabel({{10, 0}, {withCount ? width / 2 - 10 : width - 20, 38}}, 14, kColorCaptionGrey);
  name->setTag(kCommunityLabelTag);
  band->contentView()->addSubview(name);
  if (withCount) {
    auto count = makeLabel({{width / 2, 0}, {width / 2 - 10, 38}}, 14, kColorCaptionGrey, g::TextAlignment::Right);
    count->setTag(kCommunityLabelTag + 1);
    band->contentView()->addSubview(count);
  }
  return band;
}

void RVCabinetController::openSweepFrom(RVBasicController& screen) {
  RVMainTabBarController::presenterFor(screen)->presentViewController(ui::ViewController::create<RVSweepController>(),
                                                                     true);
}

void RVCabinetController::openMap(const std::string& position) {
  auto map = ui::ViewController::create<RVMapController>();
  // Held weakly so the completion does not keep the map alive if it closes before the presentation
  // finishes.
  std::weak_ptr<RVMapController> weak = map;
  // The map centres on the position only once its view is laid out on screen.
  RVMainTabBarController::presenterFor(*this)->presentViewController(map, true, [weak, position] {
    if (auto shown = weak.lock()) shown->setCurrPosition(position);
  });
}

void RVCabinetController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  // The navigation callback holds a weak pointer so the controller is not kept alive through its
  // own bar.
  std::weak_ptr<RVBasicController> weak = std::static_pointer_cast<RVBasicController>(sharedController());
  createNavWithTitle("全部收藏", [weak](int item) -> std::shared_ptr<View> {
    auto s = weak.lock();
    // Only item 1 gets a button, the scan button; every other slot stays empty.
    if (!s || item != 1) return nullptr;
    auto scan = s->addRightButton("scanning", true);
    scan->setAccessibilityLabel("扫一扫");
    return scan;
  });
  const double top = g::maxY(navView()->frame());
  // The table fills the space between the bottom of the navigation bar and the tab bar.
  tableV_ = addScreenTable(*this,
                           {{0, top}, {view()->bounds().size.width, view()->bounds().size.height - top - ui::kTabBarHeight}},
                           ui::TableViewStyle::Grouped);
  tableV_->setBackgroundColor(g::kClearColor);
}

void RVCabinetController::initAll() { reloadData(); }

void RVCabinetController::reloadData() {
  // The groups are rebuilt from the session cache on each call, then the table reloads, so row
  // counts and cells read the new groups.
  tDataSource_ = groupByCommunity(cyHttp::sharedCache()[kSessionUserCabinet]);
  tableV_->reloadData();
}

void RVCabinetController::onRightClick() { openSweep(); }

void RVCabinetController::openSweep() { openSweepFrom(*this); }

long RVCabinetController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<long>(tDataSource_.size()); }

long RVCabinetController::tableViewNumberOfRowsInSection(ui::TableView&, long section) {
  // Out-of-range sections report zero rows instead of indexing the groups.
  return section >= 0 && section < static_cast<long>(tDataSource_.size())
             ? static_cast<long>(tDataSource_[static_cast<std::size_t>(section)].size())
             : 0;
}

std::shared_ptr<ui::TableViewCell> RVCabinetController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                      const ui::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RVCabinetCell>(tableView.dequeueReusableCellWithIdentifier(kCabinetCellID));
  if (!cell) cell = ui::TableViewCell::create<RVCabinetCell>(ui::TableViewCellStyle::Value1, kCabinetCellID);
  // Indexed without checks, relying on the table to ask only for paths within the counts reported
  // above.
  const Value& record = tDataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
  cell->setNameOfRegion(cabinetTitle(record["lockerId"]));
  cell->setAddressOfRegion(displayText(record["cabinetAddress"]));
  cell->setBigCabinetCnt(displayText(record["maxBoxCount"]));
  cell->setMidCabinetCnt(displayText(record["midBoxCount"]));
  cell->setSmlCabinetCnt(displayText(record["minBoxCount"]));
  cell->setMapPosition(displayText(record["yx"]));
  return cell;
}

std::optional<double> RVCabinetController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  // The cell's content ends at 144 (tiles at 74 plus 70 high), leaving 15 points below the tiles.
  return 159;
}

std::optional<double> RVCabinetController::tableViewHeightForHeaderInSection(ui::TableView&, long section) {
  // The first header is one point taller than the rest.
  return section == 0 ? 39 : 38;
}

std::optional<double> RVCabinetController::tableViewHeightForFooterInSection(ui::TableView&, long) { return 1; }

std::shared_ptr<ui::View> RVCabinetController::tableViewViewForHeaderInSection(ui::TableView& tableView, long section) {
  auto band = makeCommunityBand(tableView, false);
  if (auto label = std::dynamic_pointer_cast<ui::Label>(band->viewWithTag(kCommunityLabelTag))) {
    // front() is valid because groupByCommunity never makes an empty group. The name shown is the
    // community of the section's first record.
    label->setText(displayText(tDataSource_[static_cast<std::size_t>(section)].front()["communityName"]));
  }
  return band;
}

void RVCabinetController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  const Value& record = tDataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
  // Only a position the map can show opens it.
  if (parseCabinetPosition(record["yx"])) {
    // The map receives "yx,community,address", for example "116.4,39.9,A,Road 1".
    openMap(displayText(record["yx"]) + "," + displayText(record["communityName"]) + "," +
            displayText(record["cabinetAddress"]));
  }
  // The row is deselected whether or not the map opened.
  tableView.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace courier::app
