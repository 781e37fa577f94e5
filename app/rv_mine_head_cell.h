// RVMineHeadCell: the mine tab's header row: the courier's avatar with his
// nickname and telephone number beside it. The setters only show the value.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls/table_view_cell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace courier::app {

class RVMineHeadCell;

class RVMineHeadCellDelegate {
 public:
  virtual ~RVMineHeadCellDelegate() = default;
  virtual void mineHeadCell(RVMineHeadCell& cell) = 0;
};

class RVMineHeadCell : public platform::ui::TableViewCell {
 public:
  using TableViewCell::TableViewCell;
  void initWithStyle(platform::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  void setHeadPortrait(const std::optional<std::string>& url);
  void setNickname(const std::string& nickname);
  void setTelephone(const std::string& telephone);
  void onClickImage();

  RVMineHeadCellDelegate* delegate() const { return delegate_; }
  void setDelegate(RVMineHeadCellDelegate* delegate) { delegate_ = delegate; }

  const std::shared_ptr<platform::ui::ImageView>& imgHeadPortrait() const { return imgHeadPortrait_; }
  const std::shared_ptr<platform::ui::Label>& txtNickname() const { return txtNickname_; }
  const std::shared_ptr<platform::ui::Label>& txtTelephone() const { return txtTelephone_; }

 private:
  std::shared_ptr<platform::ui::ImageView> imgHeadPortrait_;
  std::shared_ptr<platform::ui::Label> txtNickname_;
  std::shared_ptr<platform::ui::Label> txtTelephone_;
  RVMineHeadCellDelegate* delegate_ = nullptr;
};

}  // namespace courier::app
