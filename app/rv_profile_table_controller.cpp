/*
 * Lays out a grouped table under the navigation bar, with the screen as its source, and gives the
 * table its row, header and footer heights.
 */
#include "app/rv_profile_table_controller.h"

#include "app/rv_global_config.h"
#include "app/rv_screen_kit.h"
#include "platform/ui/controllers/navigation_bar.h"

namespace courier::app {

void RVProfileTableController::addMainTable(double bottomInset) {
  const double top = bottomOf(navView());
  const platform::graphics::Size size = view()->bounds().size;
  // The height leaves room for the bar and the inset: a 568-high view with the bar's bottom at 64
  // and an inset of 49 gives 455.
  mainTable_ = addScreenTable(*this, {{0, top}, {size.width, size.height - top - bottomInset}},
                              platform::ui::TableViewStyle::Grouped);
  RVGlobalConfig::TableModifyMargin(*mainTable_, 15);
}

std::optional<double> RVProfileTableController::tableViewHeightForRowAtIndexPath(TableView&,
                                                                                 const IndexPath& indexPath) {
  // Only the first row of the first section is 83 high; every other row is 45.
  return indexPath.section == 0 && indexPath.row == 0 ? 83 : 45;
}

std::optional<double> RVProfileTableController::tableViewHeightForHeaderInSection(TableView&, long section) {
  return section == 0 ? 16 : 15;
}

std::optional<double> RVProfileTableController::tableViewHeightForFooterInSection(TableView&, long) { return 1; }

}  // namespace courier::app
