// RVAboutController ("关于蓝驿"): the application's logo and version, and
// rows that open the function-introduction and user-agreement pages. The
// mine tab presents it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_basic_controller.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

class RVAboutController : public RVBasicController,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate {
 public:
  using IndexPath = platform::ui::IndexPath;
  using TableView = platform::ui::TableView;

  void viewDidLoad() override;
  void onBackPrev() override;

  long numberOfSectionsInTableView(TableView& tableView) override;
  long tableViewNumberOfRowsInSection(TableView& tableView, long section) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                              const IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

  // "v" directly followed by the bundle's short version.
  static std::string versionText();
  const std::shared_ptr<TableView>& tableAbout() const { return tableAbout_; }
  const std::shared_ptr<platform::ui::Label>& versionLabel() const { return versionLabel_; }

 private:
  std::shared_ptr<TableView> tableAbout_;
  std::shared_ptr<platform::ui::Label> versionLabel_;
};

}  // namespace courier::app
