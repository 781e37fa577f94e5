// RVCabinetCell: one cabinet of the cabinets tab: its number, address and
// three coloured tiles with the free large, middle and small boxes. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls/table_view_cell.h"

namespace platform::ui {
class Label;
}

namespace courier::app {

class RVCabinetCell : public platform::ui::TableViewCell {
 public:
  void initWithStyle(platform::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  void setNameOfRegion(const std::string& text);
  void setAddressOfRegion(const std::string& text);
  void setBigCabinetCnt(const std::string& count);
  void setMidCabinetCnt(const std::string& count);
  void setSmlCabinetCnt(const std::string& count);
  void setMapPosition(const std::string& position) { mapPosition_ = position; }

  const std::shared_ptr<platform::ui::Label>& nameLabel() const { return name_; }
  const std::shared_ptr<platform::ui::Label>& addressLabel() const { return address_; }
  const std::shared_ptr<platform::ui::Label>& bigLabel() const { return big_; }
  const std::shared_ptr<platform::ui::Label>& midLabel() const { return mid_; }
  const std::shared_ptr<platform::ui::Label>& smlLabel() const { return sml_; }

 private:
  std::shared_ptr<platform::ui::Label> name_, address_, big_, mid_, sml_;
  std::string mapPosition_;
};

}  // namespace courier::app
