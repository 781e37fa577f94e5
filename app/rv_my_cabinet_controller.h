// RVMyCabinetController: "我的收藏", the cabinets the courier collected as
// the web service reports them, grouped by community with a count line per
// community. A row is removed by swiping it and confirming; a button under
// the list opens the scan screen. The list is fetched on every appearance; a
// deletion also replaces the session store's "userCabinet". Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rv_basic_controller.h"
#include "platform/ui/controls/index_path.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

inline constexpr const char* kMySaveCabinetURI = "/courierController/mySaveCabinet";
inline constexpr const char* kDelMySaveCabinetURI = "/courierController/delMySaveCabinet";
inline constexpr const char* kMyCabinetCellID = "MyCabinetCellID";
// What a screen reader hears once a cabinet is deleted, its title after it.
inline constexpr const char* kCabinetDeletedText = "已删除";

class RVMyCabinetController : public RVBasicController,
                              public platform::ui::TableViewDataSource,
                              public platform::ui::TableViewDelegate {
 public:
  void viewDidLoad() override;
  void initTable();
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;
  void doRequestCabInfo();
  void onRequestCabInfo(http::NKHTTPRequest& request, const Value& data);
  void reloadData(const Value& records);
  void showDeleteCell(const platform::ui::IndexPath& indexPath);
  void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, long buttonIndex) override;
  void doRequestDeleteCab(const Value& lockerId);
  void onRequestDeleteCab(http::NKHTTPRequest& request, const Value& data);
  void onScanCabinet();

  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& tableView,
                                                          long section) override;
  std::shared_ptr<View> tableViewViewForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  bool tableViewCanEditRowAtIndexPath(platform::ui::TableView& tableView,
                                      const platform::ui::IndexPath& indexPath) override;
  void tableViewCommitEditingStyle(platform::ui::TableView& tableView, platform::ui::TableViewCellEditingStyle style,
                                   const platform::ui::IndexPath& indexPath) override;

  const std::shared_ptr<platform::ui::TableView>& mainTable() const { return mainTable_; }
  const std::vector<std::vector<Value>>& tDataSource() const { return tDataSource_; }
  const std::shared_ptr<platform::ui::Button>& scanButton() const { return scanButton_; }
  const std::shared_ptr<platform::ui::AlertView>& deleteAlert() const { return deleteAlert_; }

 private:
  std::shared_ptr<platform::ui::TableView> mainTable_;
  std::vector<std::vector<Value>> tDataSource_;
  std::optional<platform::ui::IndexPath> deleteIndexPath_;
  // The cabinet being deleted: the reply removes it by id, so a list
  // refetched meanwhile loses the right row.
  Value deleteLockerId_;
  std::shared_ptr<platform::ui::Button> scanButton_;
  std::shared_ptr<platform::ui::AlertView> deleteAlert_;
};

}  // namespace courier::app
