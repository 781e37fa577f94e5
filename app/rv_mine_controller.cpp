/*
 * Shows the mine tab as a three-section table: a header row built from the cached session user
 * info, a section of three rows that open other screens, and a quit row. reloadData copies the
 * avatar, nickname and telephone out of the session store into fields, and the header cell reads
 * those fields. A selected row either presents a new controller through the main tab bar's
 * presenter or calls quit(). quit() removes the stored credentials, announces kQuitSaid, blocks
 * input and ends the process through an exit hook that tests can replace.
 */
#include "app/rv_mine_controller.h"

#include <cstdlib>

#include "app/cy_http.h"
#include "app/rv_about_controller.h"
#include "app/rv_cabinet_controller.h"
#include "app/rv_global_config.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_mine_head_cell.h"
#include "app/rv_my_cabinet_controller.h"
#include "app/rv_my_datum_controller.h"
#include "app/rv_screen_kit.h"
#include "app/rv_stored_credentials.h"
#include "platform/base/user_defaults.h"
#include "platform/base/value.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/views/accessibility.h"
#include "platform/ui/views/application.h"

namespace courier::app {

namespace {
// The longest a screen reader may take to read the goodbye before the
// process ends without waiting for it further.
constexpr double kQuitSayingAtMostSeconds = 4.0;
}  // namespace

namespace g = platform::graphics;
namespace ui = platform::ui;

void RVMineController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  // The item callback returns an empty view for every item, so this bar gets no buttons of its
  // own.
  createNavWithTitle("我的", [](int) { return std::shared_ptr<View>(); });
  // Passes the tab bar's height, or 0 when the controller is not inside a tab bar controller.
  addMainTable(tabBarController() ? tabBarController()->tabBar()->frame().size.height : 0);
  // Made once and added to each section-2 cell as it is built, so the quit text always comes from
  // this one label.
  lblQuit_ = View::create<ui::Label>({{0, 0}, {mainScreenWidth(), 44}});
  lblQuit_->setText("退出蓝驿");
  lblQuit_->setTextColor(g::Color{0, 0, 0, 1});
  lblQuit_->setTextAlignment(g::TextAlignment::Center);
}

void RVMineController::initAll() { reloadData(); }

void RVMineController::reloadData() {
  const Value& info = cyHttp::sharedCache()[kSessionUserInfo];
  // Only a string replaces the stored avatar URL; a missing or non-string headImg keeps the
  // previous value rather than clearing it.
  if (info["headImg"].isString()) headPortrait_ = info["headImg"].stringValue();
  telephone_ = displayText(info["tel"]);
  nickname_ = displayText(info["nickName"]);
  mainTable_->reloadData();
}

long RVMineController::numberOfSectionsInTableView(TableView&) { return 3; }

// Sections 0 and 2 hold one row each and section 1 holds three: avatar, then 我的柜子/扫一扫/关于蓝驿, then
// quit.
long RVMineController::tableViewNumberOfRowsInSection(TableView&, long section) { return section == 1 ? 3 : 1; }

std::shared_ptr<ui::TableViewCell> RVMineController::tableViewCellForRowAtIndexPath(TableView&,
                                                                                    const IndexPath& indexPath) {
  if (indexPath.section == 0) {
    // A new header cell is built on every call instead of being dequeued, so it always shows the
    // current field values.
    auto head = ui::TableViewCell::create<RVMineHeadCell>(ui::TableViewCellStyle::Value1, "MineHeadCellID");
    head->setHeadPortrait(headPortrait_);
    head->setNickname(nickname_);
    head->setTelephone(telephone_);
    head->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return head;
  }
  if (indexPath.section == 2) {
    auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value2, "cell");
    cell->textLabel()->setFont(g::Font::systemFont(16));
    cell->textLabel()->setTextColor(kColorCaptionGrey);
    // The cell's own textLabel is styled but left empty; the visible quit text is lblQuit_.
    cell->contentView()->addSubview(lblQuit_);
    return cell;
  }
  static const struct {
    const char* image;
    const char* text;
  } rows[] = {{"my_box", "我的柜子"}, {"user_scan", "扫一扫"}, {"about", "关于蓝驿"}};
  // Any row index of 3 or more falls back to the last entry, "关于蓝驿".
  const auto& row = rows[indexPath.row < 3 ? indexPath.row : 2];
  auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, "cell");
  cell->imageView()->setImage(g::Image::named(row.image));
  cell->textLabel()->setText(row.text);
  cell->textLabel()->setFont(g::Font::systemFont(16));
  cell->textLabel()->setTextColor(kColorCaptionGrey);
  cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

void RVMineController::tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  std::shared_ptr<ui::ViewController> next;
  if (indexPath.section == 0) {
    next = ui::ViewController::create<RVMyDatumController>();
  } else if (indexPath.section == 1) {
    if (indexPath.row == 0) next = ui::ViewController::create<RVMyCabinetController>();
    // The scan row opens its screen itself and leaves next empty, so nothing is presented below
    // and the row is just deselected.
    if (indexPath.row == 1) RVCabinetController::openSweepFrom(*this);
    if (indexPath.row == 2) next = ui::ViewController::create<RVAboutController>();
  } else if (indexPath.section == 2) {
    // The row stays selected: the process ends with it so.
    quit();
    return;
  }
  // Screens are presented from the main tab bar's presenter, not from this controller.
  if (next) RVMainTabBarController::presenterFor(*this)->presentViewController(next, true);
  tableView.deselectRowAtIndexPath(indexPath, true);
}

namespace {
// The hook lives on the heap and is never destroyed, so it stays reachable for as long as the
// process runs.
std::function<void(int)>& processExit() {
  static auto* exit = new std::function<void(int)>;
  return *exit;
}
}  // namespace

// An empty function makes the check in quit() fail, so std::exit is used again.
void RVMineController::setProcessExitForTesting(std::function<void(int)> exit) { processExit() = std::move(exit); }

void RVMineController::quit() {
  // The credentials are removed and the defaults synchronized first, so the removal is written out
  // before the process can end.
  RVStoredCredentials::remove();
  platform::base::UserDefaults::standardUserDefaults().synchronize();
  // Said before the window goes: a screen reader has nothing left to read
  // once the process has ended, so the end waits for it to have the words.
  ui::accessibilityPostNotification(ui::AccessibilityNotification::Announcement, Value(std::string(kQuitSaid)));
  // The login is gone while the reader takes the words: nothing may be
  // pressed meanwhile (a press would open a screen and send its request
  // without a login). Never ended: the process ends.
  ui::Application::sharedApplication().beginIgnoringInteractionEvents();
  // Ends with status 0 through the test hook when one is set, otherwise through std::exit.
  const auto end = [] {
    if (processExit()) {
      processExit()(0);
    } else {
      std::exit(0);
    }
  };
  // With an accessibility observer, the end waits until the announcement has been taken, for at
  // most kQuitSayingAtMostSeconds (4 s). Without one, the process ends at once.
  if (auto* observer = ui::accessibilityObserver()) {
    observer->accessibilityAfterAnnouncementsTaken(kQuitSayingAtMostSeconds, end);
  } else {
    end();
  }
}

}  // namespace courier::app
