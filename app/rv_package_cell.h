// RVPackageCell: one parcel of the parcel list (flag, waybill number,
// delivery time, state, cabinet and a state stamp). Each setter writes
// straight into its view. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/base/value.h"
#include "platform/ui/controls/table_view_cell.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace courier::app {

inline constexpr const char* kPackageCellID = "PackageCellID";

// The status text of a parcel record's "status": "未取件", "已取件",
// "已回收" or "未知".
std::string parcelStatusText(const platform::base::Value& status);
// The box flag image of a "boxSize" or "type" value (1, 2, 3), or "".
std::string parcelFlagImageName(const platform::base::Value& value);

class RVPackageCell : public platform::ui::TableViewCell {
 public:
  void initWithStyle(platform::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  // Any value but 1, 2 or 3 leaves the flag as it was.
  void setFlag(const std::string& flag);
  void setWaybillNum(const std::string& text);
  void setDeliveryTime(const std::string& text);
  void setDeliveryState(const std::string& text);
  void setCabinetPosition(const std::string& text);
  // "2" and "3" show their stamp; anything else hides it.
  void setIsFinish(const std::string& finish);
  // Fills every view from a parcel record.
  void fill(const platform::base::Value& record);

  const std::shared_ptr<platform::ui::ImageView>& flagImage() const { return flag_; }
  const std::shared_ptr<platform::ui::ImageView>& stateStamp() const { return stamp_; }
  const std::shared_ptr<platform::ui::Label>& waybillLabel() const { return waybill_; }
  const std::shared_ptr<platform::ui::Label>& stateLabel() const { return state_; }
  const std::string& flagName() const { return flagName_; }
  const std::string& stampName() const { return stampName_; }

 private:
  std::shared_ptr<platform::ui::ImageView> flag_;
  std::shared_ptr<platform::ui::ImageView> stamp_;
  std::shared_ptr<platform::ui::Label> waybill_;
  std::shared_ptr<platform::ui::Label> time_;
  std::shared_ptr<platform::ui::Label> state_;
  std::shared_ptr<platform::ui::Label> cabinet_;
  std::string flagName_;
  std::string stampName_;
};

// Builds the parcel panel (flag, "运单号:" row, separator, and the three
// lower rows) into `parent`; the cell and the detail screen share it.
struct RVParcelPanel {
  std::shared_ptr<platform::ui::ImageView> flag;
  std::shared_ptr<platform::ui::Label> waybill;
  std::shared_ptr<platform::ui::Label> time;
  std::shared_ptr<platform::ui::Label> state;
  std::shared_ptr<platform::ui::Label> cabinet;
  static RVParcelPanel build(platform::ui::View& parent);
  // Each caption with its value, in one line as a list row reads them.
  std::string spokenText() const;
};

}  // namespace courier::app
