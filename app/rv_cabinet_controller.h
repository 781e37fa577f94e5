// RVCabinetController: the cabinets tab, "全部收藏". The session store's
// "userCabinet" grouped by community (sections in first-seen order, records
// in store order), each cabinet with its free large, middle and small boxes.
// A tap opens the map on the cabinet when its "yx" is a usable position; the
// right button opens the scan screen. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rv_basic_controller.h"
#include "platform/ui/controls/table_view.h"

namespace courier::app {

inline constexpr const char* kCabinetHeaderID = "CabinetHeaderID";
inline constexpr const char* kCabinetCellID = "CabinetCellID";
inline constexpr long kCommunityLabelTag = 20000;

// A cabinet's position from its "yx" text ("longitude,latitude"): only two
// finite numbers within range; anything else has no position.
struct RVCabinetPosition {
  double longitude = 0;
  double latitude = 0;
};
std::optional<RVCabinetPosition> parseCabinetPosition(const platform::base::Value& yx);

// Groups records by "communityName", sections in first-seen order (a record
// without a name groups under the empty name).
std::vector<std::vector<platform::base::Value>> groupByCommunity(const platform::base::Value& records);

// The band over a community's section: its name (tag 20000), and for the
// my-cabinets screen a right-aligned count line (tag 20001).
std::shared_ptr<platform::ui::View> makeCommunityBand(platform::ui::TableView& table, bool withCount);

class RVCabinetController : public RVBasicController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate {
 public:
  // The one road to the scan screen, for every screen that opens it.
  static void openSweepFrom(RVBasicController& screen);
  // The map screen for the position text "yx,community,address", which it
  // shows once it is on screen.
  void openMap(const std::string& position);

  void viewDidLoad() override;
  void initAll() override;
  void reloadData();
  void onRightClick() override;
  void openSweep();

  long numberOfSectionsInTableView(platform::ui::TableView& tableView) override;
  long tableViewNumberOfRowsInSection(platform::ui::TableView& tableView, long section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView& tableView, const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView& tableView,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::ui::TableView& tableView,
                                                          long section) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::ui::TableView& tableView,
                                                          long section) override;
  std::shared_ptr<View> tableViewViewForHeaderInSection(platform::ui::TableView& tableView, long section) override;
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView,
                                        const platform::ui::IndexPath& indexPath) override;

  const std::shared_ptr<platform::ui::TableView>& tableV() const { return tableV_; }
  const std::vector<std::vector<Value>>& tDataSource() const { return tDataSource_; }

 private:
  std::shared_ptr<platform::ui::TableView> tableV_;
  std::vector<std::vector<Value>> tDataSource_;
};

}  // namespace courier::app
