// RVMineController ("我的"): the mine tab of the main tab bar: the courier's
// avatar, nickname and telephone from the session store, the rows "我的柜子",
// "扫一扫" and "关于蓝驿" that open their screens from the main tab bar, and
// the quit row that forgets the stored credentials and ends the process.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/rv_profile_table_controller.h"

namespace platform::ui {
class Label;
}  // namespace platform::ui

namespace courier::app {

// What a screen reader hears as the quit row ends the application.
inline constexpr const char* kQuitSaid = "已退出蓝驿";

class RVMineController : public RVProfileTableController {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void reloadData();

  long numberOfSectionsInTableView(TableView& tableView) override;
  long tableViewNumberOfRowsInSection(TableView& tableView, long section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                              const IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

  // Forgets the stored credentials, tells a screen reader kQuitSaid and ends
  // the process with status 0 (once a screen reader has the words, at most a
  // few seconds later).
  static void quit();
  // What quit() ends the process with (std::exit unless set; empty puts it
  // back), so that a test sees a quit without ending.
  static void setProcessExitForTesting(std::function<void(int status)> exit);

  const std::string& nickname() const { return nickname_; }
  const std::optional<std::string>& headPortrait() const { return headPortrait_; }
  const std::string& telephone() const { return telephone_; }

 private:
  std::shared_ptr<platform::ui::Label> lblQuit_;
  std::string nickname_;
  std::optional<std::string> headPortrait_;
  std::string telephone_;
};

}  // namespace courier::app
