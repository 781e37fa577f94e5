/*
 * Lists the cabinets the courier has collected. initAll requests them and onRequestCabInfo groups
 * the reply into tDataSource_, a list of sections (one per community) of cabinet records, then
 * reloads the table. Deleting takes four steps: a swipe commit stores the index path and shows a
 * confirm alert, a confirm sends the record's lockerId, and the reply replaces the session's
 * cabinet list and removes the row by that id, then announces the deletion. Both requests start
 * from the same userId key taken from the session's courier info.
 */
#include "app/rv_my_cabinet_controller.h"

#include "app/rv_cabinet_controller.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/alert_view.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/accessibility.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
using platform::base::Value;

namespace {

// Registered once on first use and kept for the life of the process; the name pairs the reply with
// onRequestCabInfo.
const RVHandlerSelector& listHandler() {
  static const auto* selector = new RVHandlerSelector(
      RVHandlerSelector::registerNamed("onRequestCabInfo:res:", &RVMyCabinetController::onRequestCabInfo));
  return *selector;
}

const RVHandlerSelector& deleteHandler() {
  static const auto* selector = new RVHandlerSelector(
      RVHandlerSelector::registerNamed("onRequestDeleteCab:res:", &RVMyCabinetController::onRequestDeleteCab));
  return *selector;
}

// Builds {"userId": courier id from the session store}; the delete request adds lockerId to it.
Value userIdKey() { return Value::dictionary({{"userId", cyHttp::sharedCache()[kSessionUserInfo][kCourierId]}}); }

}  // namespace

void RVMyCabinetController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  // The nav callback holds the controller weakly, so the bar does not keep it alive.
  std::weak_ptr<RVBasicController> weak = std::static_pointer_cast<RVBasicController>(sharedController());
  createNavWithTitle("我的收藏", [weak](int item) -> std::shared_ptr<View> {
    auto s = weak.lock();
    // Only item 0 gets a back button; every other item, or a controller already gone, gets none.
    return s && item == 0 ? s->addBackButton() : nullptr;
  });
  initTable();
}

void RVMyCabinetController::initTable() {
  const double top = g::maxY(navView()->frame());
  const double width = mainScreenWidth();
  // Fills the view below the nav bar. For example, a 667-high view with the bar ending at 64 gives
  // a table 603 high.
  mainTable_ = addScreenTable(*this, {{0, top}, {width, view()->bounds().size.height - top}}, ui::TableViewStyle::Plain);
  mainTable_->setBackgroundColor(g::kClearColor);

  // The footer is 152 high: the button covers y 30 to 76 and the hint sits at y 91, 12 high.
  auto footer = View::create({{0, 0}, {width, 152}});
  scanButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  scanButton_->setFrame({{15, 30}, {width - 30, 46}});
  scanButton_->setBackgroundColor(kColorTeal);
  scanButton_->setTitle("扫一扫收藏更多柜子", ui::kControlStateNormal);
  scanButton_->setTitleColor(g::kWhiteColor, ui::kControlStateNormal);
  scanButton_->titleLabel()->setFont(g::Font::systemFont(16));
  onTouchUp(*scanButton_, std::static_pointer_cast<RVMyCabinetController>(sharedController()),
            &RVMyCabinetController::onScanCabinet);
  footer->addSubview(scanButton_);
  auto hint = makeLabel({{15, g::maxY(scanButton_->frame()) + 15}, {width - 30, 12}}, 12, kColorCaptionGrey,
                        g::TextAlignment::Center);
  hint->setText("扫描澜舟智能终端二维码即可收藏到您的app");
  footer->addSubview(hint);
  mainTable_->setTableFooterView(footer);
  // Empty until the first reply, so the table first shows no sections.
  tDataSource_.clear();
}

void RVMyCabinetController::initAll() { doRequestCabInfo(); }

// Only redraws; the records in tDataSource_ are kept.
void RVMyCabinetController::uninitAll() { mainTable_->reloadData(); }

void RVMyCabinetController::onBackPrev() { dismissViewController(true); }

void RVMyCabinetController::doRequestCabInfo() {
  doHttpRequest(sharedController(), listHandler(), kMySaveCabinetURI, userIdKey(),
                Value::dictionary({{kUserdataMethod, "get"}}));
}

void RVMyCabinetController::onRequestCabInfo(http::NKHTTPRequest& /*request*/, const Value& data) { reloadData(data); }

void RVMyCabinetController::reloadData(const Value& records) {
  tDataSource_ = groupByCommunity(records);
  mainTable_->reloadData();
}

void RVMyCabinetController::showDeleteCell(const ui::IndexPath& indexPath) {
  deleteIndexPath_ = indexPath;
  deleteAlert_ = ui::AlertView::alertWithTitle("", "删除该柜子",
                                               std::static_pointer_cast<ui::AlertViewDelegate>(
                                                   std::static_pointer_cast<RVMyCabinetController>(sharedController())),
                                               std::string("取消"), {"确定"});
  deleteAlert_->show();
}

void RVMyCabinetController::alertViewClickedButtonAtIndex(ui::AlertView& alertView, long buttonIndex) {
  // Alerts other than this controller's delete alert go to the base class.
  if (&alertView != deleteAlert_.get()) {
    RVBasicController::alertViewClickedButtonAtIndex(alertView, buttonIndex);
    return;
  }
  // Dropped before the checks, so any button closes the delete flow. Only index 1 with a stored
  // path goes on to delete.
  deleteAlert_.reset();
  if (buttonIndex != 1 || !deleteIndexPath_) return;
  const auto section = static_cast<std::size_t>(deleteIndexPath_->section);
  const auto row = static_cast<std::size_t>(deleteIndexPath_->row);
  // The path was stored at swipe time; if the list has shrunk since, an out-of-range path deletes
  // nothing.
  if (section >= tDataSource_.size() || row >= tDataSource_[section].size()) return;
  doRequestDeleteCab(tDataSource_[section][row]["lockerId"]);
}

void RVMyCabinetController::doRequestDeleteCab(const Value& lockerId) {
  // Kept for the reply, which finds the row by this id rather than by the stored path.
  deleteLockerId_ = lockerId;
  Value key = userIdKey();
  key.setValue("lockerId", displayText(lockerId));
  doHttpRequest(sharedController(), deleteHandler(), kDelMySaveCabinetURI, key,
                Value::dictionary({{kUserdataMethod, "get"}}));
}

void RVMyCabinetController::onRequestDeleteCab(http::NKHTTPRequest& /*request*/, const Value& data) {
  // A reply that is not an array is stored as an empty array.
  cyHttp::sharedCache().setValue(kSessionUserCabinet, data.isArray() ? data : Value::array());
  // Nothing else tells a screen reader it went: the reader stays in its
  // place in the list, now on the row that took the deleted one's.
  const auto tell = [this] {
    ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement,
                                      Value(std::string(kCabinetDeletedText) + " " + cabinetTitle(deleteLockerId_)));
  };
  // Removes the first record with the id. An emptied section is erased so that header building
  // never meets an empty section. Returning straight after the erase avoids stepping an
  // invalidated iterator.
  for (auto section = tDataSource_.begin(); section != tDataSource_.end(); ++section) {
    for (auto record = section->begin(); record != section->end(); ++record) {
      if ((*record)["lockerId"] != deleteLockerId_) continue;
      section->erase(record);
      if (section->empty()) tDataSource_.erase(section);
      mainTable_->reloadData();
      tell();
      return;
    }
  }
  // When no row matches, for example after a refetch, the table is still redrawn and the deletion
  // is still announced.
  mainTable_->reloadData();
  tell();
}

void RVMyCabinetController::onScanCabinet() { RVCabinetController::openSweepFrom(*this); }

long RVMyCabinetController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<long>(tDataSource_.size()); }

long RVMyCabinetController::tableViewNumberOfRowsInSection(ui::TableView&, long section) {
  // Any section outside tDataSource_ reports 0 rows.
  return section >= 0 && section < static_cast<long>(tDataSource_.size())
             ? static_cast<long>(tDataSource_[static_cast<std::size_t>(section)].size())
             : 0;
}

std::shared_ptr<ui::TableViewCell> RVMyCabinetController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                                        const ui::IndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kMyCabinetCellID);
  if (!cell) {
    cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kMyCabinetCellID);
    cell->textLabel()->setFont(g::Font::systemFont(16));
    cell->textLabel()->setTextColor(g::kBlackColor);
  }
  // Indexed without bounds checks, relying on the table asking only for rows within the counts
  // above.
  const Value& record = tDataSource_[static_cast<std::size_t>(indexPath.section)][static_cast<std::size_t>(indexPath.row)];
  cell->textLabel()->setText(cabinetTitle(record["lockerId"]));
  return cell;
}

std::optional<double> RVMyCabinetController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  return 44;
}

std::optional<double> RVMyCabinetController::tableViewHeightForHeaderInSection(ui::TableView&, long section) {
  // The first header is 45 high and later ones 38.
  return section == 0 ? 45 : 38;
}

std::shared_ptr<ui::View> RVMyCabinetController::tableViewViewForHeaderInSection(ui::TableView& tableView,
                                                                                long section) {
  auto band = makeCommunityBand(tableView, true);
  // front() needs a non-empty section; deletion keeps that by erasing emptied sections.
  const Value& first = tDataSource_[static_cast<std::size_t>(section)].front();
  if (auto name = std::dynamic_pointer_cast<ui::Label>(band->viewWithTag(kCommunityLabelTag))) {
    name->setText(displayText(first["communityName"]));
  }
  if (auto count = std::dynamic_pointer_cast<ui::Label>(band->viewWithTag(kCommunityLabelTag + 1))) {
    // For example, communityCount 5 and saveCount 2 give "共5台柜子,已收藏2台". A band without a label of
    // the expected tag is left unset.
    count->setText("共" + displayText(first["communityCount"]) + "台柜子,已收藏" + displayText(first["saveCount"]) +
                   "台");
  }
  return band;
}

// Every row can be swiped, but committing only opens the confirm alert; the row stays until the
// server replies.
bool RVMyCabinetController::tableViewCanEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) { return true; }

void RVMyCabinetController::tableViewCommitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                        const ui::IndexPath& indexPath) {
  if (style == ui::TableViewCellEditingStyle::Delete) showDeleteCell(indexPath);
}

}  // namespace courier::app
