// RVPackageController: the parcels tab. A paged list of the courier's
// parcels filtered by type (0 全部, 1 等待取件, 2 已取件, 3 已回收), with
// pull-to-refresh and load-more. The lists live in the session store under
// "userPackage" (type as text -> array of parcel records, in the order
// received); the table shows the list of the type whose reply last filled
// it.
//
// A reply only lands when it still belongs: each type has a generation that
// a refresh (or the emptying of its list on a filter change) advances, and a
// reply of an older generation is dropped; a reply of a type other than the
// chosen one fills its own list but is not shown.
//
// A list has one page request out at a time: a load-more asked for while a
// page is coming, or a refresh while a later page is coming, is not sent and
// its strip ends at once.
//
// Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rv_basic_controller.h"
#include "app/rv_popover_view.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

class RVDropButton;

inline constexpr const char* kQueryExpressesURI = "/courierController/queryMyExpresses";
inline constexpr int kParcelPageSize = 10;
inline constexpr int kParcelTypeCount = 4;

class RVPackageController : public RVBasicController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public RVPopoverViewDelegate {
 public:
  void viewDidLoad() override;
  void initAll() override;

  static int packageTypeByItem(long item) { return item < 3 ? static_cast<int>(item < 0 ? 0 : item) : 3; }
  void onOpenSelect(RVDropButton& button);
  void closePopoverView(RVPopoverView& popover) override;
  // The filter menu's choice (what a popover row runs).
  void selectItem(long index);
  void reflushPackageNew();
  void reflushPackageMore();
  void doRequestPackageWithType(int type);
  void onRequestPackageWithType(http::NKHTTPRequest& request, const Value& data);

  long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& tableView,
                                                          long section) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::ui::TableView& tableView,
                                                          long section) override;
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView,
                                        const platform::ui::IndexPath& indexPath) override;

  const std::shared_ptr<platform::ui::TableView>& mainTable() const { return mainTable_; }
  const std::shared_ptr<RVDropButton>& dropBtn() const { return dropBtn_; }
  const std::shared_ptr<RVPopoverView>& popover() const { return popover_; }
  long curSelectedIndex() const { return curSelectedIndex_; }
  // The records the table shows.
  const Value& dataSource() const;
  static const std::vector<std::string>& titles();

 private:
  // The request for a page of `type` that is out and still fits the list
  // (its generation is current): whether it asks for the first page; none
  // when there is no such request.
  std::optional<bool> livePageRequest(int type) const;
  static Value& storedLists();
  static const Value& storedList(int type);
  std::shared_ptr<platform::ui::TableView> mainTable_;
  std::shared_ptr<RVDropButton> dropBtn_;
  std::shared_ptr<RVPopoverView> popover_;
  long curSelectedIndex_ = 0;
  std::optional<int> shownType_;
  // A filter change has begun the header's refreshing and its refresh has
  // not run yet.
  bool headerRefreshPending_ = false;
  std::array<long, kParcelTypeCount> generation_{};
};

}  // namespace courier::app
