// RVProfileTableController: the base of the courier's own screens (the mine
// tab and "我的资料"): a grouped table under the navigation bar, served by
// the screen, whose first row is the tall avatar row and the others plain
// rows. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "app/rv_basic_controller.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

class RVProfileTableController : public RVBasicController,
                                 public platform::ui::TableViewDataSource,
                                 public platform::ui::TableViewDelegate {
 public:
  using IndexPath = platform::ui::IndexPath;
  using TableView = platform::ui::TableView;

  std::optional<double> tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(TableView& tableView, long section) override;
  std::optional<double> tableViewHeightForFooterInSection(TableView& tableView, long section) override;

  const std::shared_ptr<TableView>& mainTable() const { return mainTable_; }

 protected:
  // The table from the navigation bar's bottom down to `bottomInset` above
  // the view's bottom.
  void addMainTable(double bottomInset);

  std::shared_ptr<TableView> mainTable_;
};

}  // namespace courier::app
