/*
 * Builds the about screen: a grouped table under the navigation bar, whose header shows the logo
 * and the version text, with three fixed rows. Row 0 repeats the version and has no disclosure
 * arrow or selection highlight. Rows 1 and 2 present the introduction and agreement screens
 * modally. Going back dismisses this screen.
 */
#include "app/rv_about_controller.h"

#include "app/rv_function_intro_controller.h"
#include "app/rv_global_config.h"
#include "app/rv_screen_kit.h"
#include "app/rv_user_agreement_controller.h"
#include "platform/base/bundle.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/table_view_cell.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::string RVAboutController::versionText() { return "v" + platform::base::Bundle::main().shortVersion(); }

void RVAboutController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("关于蓝驿", backButtonOnly(*this));
  const double width = view()->bounds().size.width;
  // The tab bar's height is taken off only when the screen sits inside a tab bar controller;
  // otherwise the table runs to the bottom of the view.
  const double tabBarHeight = tabBarController() ? tabBarController()->tabBar()->frame().size.height : 0;
  tableAbout_ = addScreenTable(
      *this,
      {{0, bottomOf(navView())},
       {width, view()->bounds().size.height - navView()->frame().size.height - tabBarHeight}},
      ui::TableViewStyle::Grouped);
  RVGlobalConfig::TableModifyMargin(*tableAbout_, 15);

  auto header = View::create<View>({{0, 0}, {width, 120}});
  const g::Image logo = g::Image::named("logo");
  const g::Size logoSize = logo.size();
  // The logo is scaled to 60 points tall, keeping its aspect ratio: a 120×40 image gets width 180.
  // An image of zero height falls back to a 60-point-wide frame.
  const double logoWidth = logoSize.height > 0 ? 60 * logoSize.width / logoSize.height : 60;
  // y = (120 - 60) / 2 - 10 = 20, so the logo spans 20 to 80 and the version label, at 88 with
  // height 21, ends at 109 inside the 120-point header.
  auto logoView = View::create<ui::ImageView>({{(width - logoWidth) / 2, (120 - 60) / 2 - 10}, {logoWidth, 60}});
  logoView->setImage(logo);
  header->addSubview(logoView);
  versionLabel_ = View::create<ui::Label>(
      {{10, bottomOf(logoView) + 8}, {ui::Screen::mainScreen().bounds().size.width - 20, 21}});
  versionLabel_->setTextAlignment(g::TextAlignment::Center);
  versionLabel_->setText(versionText());
  versionLabel_->setFont(g::Font::systemFont(14));
  versionLabel_->setTextColor(kColorCaptionGrey);
  header->addSubview(versionLabel_);
  tableAbout_->setTableHeaderView(header);
}

void RVAboutController::onBackPrev() { dismissViewController(true); }

long RVAboutController::numberOfSectionsInTableView(TableView&) { return 1; }

long RVAboutController::tableViewNumberOfRowsInSection(TableView&, long) { return 3; }

std::optional<double> RVAboutController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) { return 44; }

std::shared_ptr<ui::TableViewCell> RVAboutController::tableViewCellForRowAtIndexPath(TableView&,
                                                                                     const IndexPath& indexPath) {
  auto cell = ui::TableViewCell::create(ui::TableViewCellStyle::Value1, "cell");
  cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
  // Every row index other than 0 and 1 shows the agreement text; the table reports three rows.
  switch (indexPath.row) {
    case 0:
      cell->textLabel()->setText("当前版本");
      cell->detailTextLabel()->setText(versionText());
      cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
      break;
    case 1: cell->textLabel()->setText("功能介绍"); break;
    default: cell->textLabel()->setText("用户协议"); break;
  }
  RVGlobalConfig::TableCellModifyMargin(*cell, 15);
  return cell;
}

void RVAboutController::tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
  if (indexPath.row == 1) {
    presentViewController(ui::ViewController::create<RVFunctionIntroController>(), true);
  } else if (indexPath.row == 2) {
    presentViewController(ui::ViewController::create<RVUserAgreementController>(), true);
  }
  // Deselection runs for every row, including row 0, after any presentation has started.
  tableView.deselectRowAtIndexPath(indexPath, true);
}

}  // namespace courier::app
