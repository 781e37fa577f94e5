/*
 * Runs the parcels tab: the filter drop button with its popover, the paged parcel table, and the
 * requests that fill the per-type lists in the session store. A filter choice or a pull-down
 * empties the type's list, advances its generation and asks for the first page. A pull-up asks for
 * the page after the records already stored. Replies come back through onRequestPackageWithType
 * and land only if their generation is still current. The table reads the stored list of
 * shownType_, which is set only when a reply for the chosen type lands.
 */
#include "app/rv_package_controller.h"

#include "app/rv_drop_button.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_package_cell.h"
#include "app/rv_package_detail_contoller.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "ui/refresh/kw_refresh_footer.h"
#include "ui/refresh/kw_refresh_header.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"
#include "ui/refresh/kw_refresh_scroll_view.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
using platform::base::Value;

namespace {

// Keys this screen adds to a request's userdata. livePageRequest uses them to tell its own page
// requests apart from others.
constexpr const char* kUserdataGeneration = "generation";
constexpr const char* kUserdataFirstPage = "firstPage";

// The handler selector is registered once, on the first call, and then kept for the whole program.
const RVHandlerSelector& packageHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestPackageWithType:res:", &RVPackageController::onRequestPackageWithType));
  return *selector;
}

std::string typeKey(int type) { return std::to_string(type); }

}  // namespace

const std::vector<std::string>& RVPackageController::titles() {
  static const std::vector<std::string> texts{"全部", "等待取件", "已取件", "已回收"};
  return texts;
}

// Creates the "userPackage" dictionary when it is missing, so callers can always find lists in it.
// The reference points into the shared cache.
Value& RVPackageController::storedLists() {
  Value& cache = cyHttp::sharedCache();
  if (!cache[kSessionUserPackage].isDictionary()) cache.setValue(kSessionUserPackage, Value::dictionary());
  return *cache.asDictionary()->find(kSessionUserPackage);
}

// Read-only and creates nothing: a type with no list yet gives a value whose count is 0, so the
// next request starts at 0.
const Value& RVPackageController::storedList(int type) {
  return cyHttp::sharedCache()[kSessionUserPackage][typeKey(type)];
}

// With no shown type the table sees a null value, which gives zero sections.
const Value& RVPackageController::dataSource() const {
  if (!shownType_) return Value::null();
  return storedList(*shownType_);
}

void RVPackageController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle(std::nullopt, [](int) { return std::shared_ptr<View>(); });
  const g::Rect bar = navView()->frame();
  // The button is centred in the bar. For example, a 320-point-wide bar gives x = (320 − 200) / 2
  // = 60.
  dropBtn_ = RVDropButton::withFrame({{(bar.size.width - 200) / 2, g::minY(bar) + (bar.size.height - 40) / 2},
                                      {200, 40}},
                                     false);
  dropBtn_->setText(titles()[0]);
  // The button holds a target strongly: a block with a weak screen keeps the
  // screen free to go.
  std::weak_ptr<RVPackageController> weakSelf = std::static_pointer_cast<RVPackageController>(sharedController());
  dropBtn_->setDropdownBlock([weakSelf](RVDropButton& button) {
    if (auto s = weakSelf.lock()) s->onOpenSelect(button);
  });
  view()->addSubview(dropBtn_);

  const double top = g::maxY(bar);
  // The table fills the space between the bottom of the nav bar and the tab bar.
  const double height = view()->bounds().size.height - top - ui::kTabBarHeight;
  mainTable_ = addScreenTable(*this, {{0, top}, {view()->bounds().size.width, height}}, ui::TableViewStyle::Grouped);
  std::weak_ptr<RVPackageController> weak = weakSelf;
  refresh::addLegendFooterWithRefreshingBlock(*mainTable_, [weak] {
    if (auto s = weak.lock()) s->reflushPackageMore();
  });
  refresh::addLegendHeaderWithRefreshingBlock(*mainTable_, [weak] {
    if (auto s = weak.lock()) s->reflushPackageNew();
  });
  setAutoReleaseKWTable(mainTable_);
}

void RVPackageController::initAll() {
  // Returns early while a session's package store exists. Only a fresh session, with no store yet,
  // resets the screen.
  if (cyHttp::sharedCache().contains(kSessionUserPackage)) return;
  // A new session: nothing of an older one may land or show.
  (void)storedLists();
  shownType_.reset();
  // Advancing every generation makes any reply still out from the old session get dropped.
  for (auto& g : generation_) ++g;
  mainTable_->reloadData();
  // Starting the footer runs reflushPackageMore. The list is empty, so that asks for the first
  // page.
  if (auto footer = refresh::legendFooter(*mainTable_)) footer->beginRefreshing();
}

void RVPackageController::onOpenSelect(RVDropButton& button) {
  const g::Rect frame = button.frame();
  const g::Point point{g::minX(frame) + frame.size.width / 2, g::maxY(navView()->frame())};
  popover_ = RVPopoverView::withPoint(view()->convertPointTo(point, nullptr), titles());
  popover_->setDelegate(std::static_pointer_cast<RVPackageController>(sharedController()));
  std::weak_ptr<RVPackageController> weak = std::static_pointer_cast<RVPackageController>(sharedController());
  popover_->setSelectRowAtIndex([weak](long index) {
    if (auto s = weak.lock()) s->selectItem(index);
  });
  popover_->show();
}

void RVPackageController::closePopoverView(RVPopoverView& /*popover*/) {
  dropBtn_->setDropdown(false);
  popover_.reset();
}

void RVPackageController::selectItem(long index) {
  // Out-of-range menu rows are ignored. Choosing the same row again only sets the text again.
  if (index < 0 || index >= static_cast<long>(titles().size())) return;
  dropBtn_->setText(titles()[static_cast<std::size_t>(index)]);
  if (index == curSelectedIndex_) return;
  curSelectedIndex_ = index;
  if (shownType_) {
    // The shown list is the stored one: emptying it restarts that type, so
    // its pages in flight no longer fit and are dropped.
    if (Value* list = storedLists().asDictionary()->find(typeKey(*shownType_))) *list = Value::array();
    ++generation_[static_cast<std::size_t>(*shownType_)];
  }
  shownType_.reset();
  mainTable_->reloadData();
  auto header = refresh::legendHeader(*mainTable_);
  if (!header) return;
  // headerRefreshPending_ tells a spin begun by an earlier filter change, whose refresh has not
  // run yet, apart from one that has already sent its request.
  if (header->isRefreshing() && !headerRefreshPending_) {
    // The header still spins for the previous choice, whose request is out:
    // beginning again would change nothing, so this choice asks by itself.
    reflushPackageNew();
    return;
  }
  headerRefreshPending_ = true;
  header->beginRefreshing();
}

std::optional<bool> RVPackageController::livePageRequest(int type) const {
  for (const auto& request : runningRequests()) {
    const Value userdata = request->userInfo().get(kUserInfoUserdata);
    // Requests without a generation belong to other kinds of calls and are skipped.
    if (!userdata.contains(kUserdataGeneration)) continue;
    if (userdata[kUserdataType].integerValue() != type) continue;
    if (userdata[kUserdataGeneration].integerValue() != generation_[static_cast<std::size_t>(type)]) continue;
    return userdata[kUserdataFirstPage].boolValue();
  }
  return std::nullopt;
}

void RVPackageController::reflushPackageNew() {
  headerRefreshPending_ = false;
  const int type = packageTypeByItem(curSelectedIndex_);
  // A page still coming would be appended after the refreshed first page
  // and the next page would start past it: one page at a time. A newer
  // refresh supersedes an older one through the generation instead.
  if (const auto out = livePageRequest(type); out && !*out) {
    if (auto header = refresh::legendHeader(*mainTable_)) header->endRefreshing();
    return;
  }
  ++generation_[static_cast<std::size_t>(type)];
  // The table is reloaded only when a list existed to empty. A type never fetched has nothing to
  // clear.
  if (Value* list = storedLists().asDictionary()->find(typeKey(type))) {
    *list = Value::array();
    mainTable_->reloadData();
  }
  doRequestPackageWithType(type);
}

void RVPackageController::reflushPackageMore() {
  const int type = packageTypeByItem(curSelectedIndex_);
  // Sent now it would ask for the page that the one still out fills.
  if (livePageRequest(type)) {
    if (auto footer = refresh::legendFooter(*mainTable_)) footer->endRefreshing();
    return;
  }
  doRequestPackageWithType(type);
}

void RVPackageController::doRequestPackageWithType(int type) {
  // Pages follow the stored count. For example, with 20 records the request has start "20" and end
  // "30".
  const long start = static_cast<long>(storedList(type).count());
  const Value key = Value::dictionary({{"userId", cyHttp::sharedCache()[kSessionUserInfo][kCourierId]},
                                       {"status", std::to_string(type)},
                                       {"start", std::to_string(start)},
                                       {"end", std::to_string(start + kParcelPageSize)}});
  const Value userdata = Value::dictionary({{kUserdataMethod, "get"},
                                            {kUserdataHud, ""},
                                            {kUserdataType, type},
                                            {kUserdataGeneration, generation_[static_cast<std::size_t>(type)]},
                                            {kUserdataFirstPage, start == 0}});
  doHttpRequest(sharedController(), packageHandler(), kQueryExpressesURI, key, userdata);
}

void RVPackageController::onRequestPackageWithType(http::NKHTTPRequest& request, const Value& data) {
  const Value userdata = request.userInfo().get(kUserInfoUserdata);
  const int type = static_cast<int>(userdata[kUserdataType].integerValue());
  // The type comes back from the userdata, so it is bounds-checked before it indexes generation_.
  if (type < 0 || type >= kParcelTypeCount) return;
  if (userdata[kUserdataGeneration].integerValue() != generation_[static_cast<std::size_t>(type)]) return;
  Value& lists = storedLists();
  // The list is created even for an empty reply. A later load-more then starts from 0 on an
  // existing array.
  if (!lists[typeKey(type)].isArray()) lists.setValue(typeKey(type), Value::array());
  // An empty or non-array reply appends nothing and leaves shownType_ and the table as they were.
  if (!data.isArray() || data.count() == 0) return;
  Value* list = lists.asDictionary()->find(typeKey(type));
  for (std::size_t i = 0; i < data.count(); ++i) {
    // Entries that are not dictionaries are skipped, so every stored record can be read with keys.
    if (data[i].isDictionary()) list->append(data[i]);
  }
  // A reply for a type that is no longer chosen still fills its own list, but the table keeps
  // showing what it had.
  if (type != packageTypeByItem(curSelectedIndex_)) return;
  shownType_ = type;
  mainTable_->reloadData();
}

long RVPackageController::numberOfSectionsInTableView(ui::TableView& /*tableView*/) {
  // Each record is its own section with a single row, which is why the cell and detail lookups
  // index by section.
  return static_cast<long>(dataSource().count());
}

long RVPackageController::tableViewNumberOfRowsInSection(ui::TableView& /*tableView*/, long /*section*/) { return 1; }

std::shared_ptr<ui::TableViewCell> RVPackageController::tableViewCellForRowAtIndexPath(
    ui::TableView& /*tableView*/, const ui::IndexPath& indexPath) {
  auto cell = ui::TableViewCell::create<RVPackageCell>(ui::TableViewCellStyle::Value1, kPackageCellID);
  cell->fill(dataSource()[static_cast<std::size_t>(indexPath.section)]);
  return cell;
}

std::optional<double> RVPackageController::tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
  // Matches the 112-point parcel panel and the stamp area.
  return 112;
}

std::optional<double> RVPackageController::tableViewHeightForHeaderInSection(ui::TableView&, long section) {
  return section == 0 ? 16 : 15;
}

std::optional<double> RVPackageController::tableViewHeightForFooterInSection(ui::TableView&, long) { return 1; }

void RVPackageController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
  const Value& record = dataSource()[static_cast<std::size_t>(indexPath.section)];
  // Only dictionary records open the detail screen. The row is deselected either way.
  if (record.isDictionary()) {
    auto detail = ui::ViewController::create<RVPackageDetailContoller>();
    detail->setPackageInfo(record);
    RVMainTabBarController::presenterFor(*this)->presentViewController(detail, true, [] {});
  }
  tableView.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace courier::app
