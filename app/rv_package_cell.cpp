/*
 * Builds the parcel panel's views, fills them from a parcel record and composes its spoken line;
 * the parcel cell and the detail screen both use it. RVParcelPanel::build lays out the flag, the
 * waybill row, a separator and three lower caption/value rows inside a parent view and hands back
 * the views that get values. RVPackageCell builds that panel in its content view, adds a stamp
 * image on the right, and keeps the panel's views so its setters can write into them. fill turns
 * one parcel record into those setter calls.
 */
#include "app/rv_package_cell.h"

#include "app/rv_global_config.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

// Reads the value as an integer, so a text "2" and a number 2 both give "已取件"; 0, negative or
// unknown codes give "未知".
std::string parcelStatusText(const platform::base::Value& status) {
  switch (status.intValue()) {
    case 1: return "未取件";
    case 2: return "已取件";
    case 3: return "已回收";
    default: return "未知";
  }
}

// An empty name means no image, and callers use it to leave the flag as it was or to clear it.
std::string parcelFlagImageName(const platform::base::Value& value) {
  switch (value.intValue()) {
    case 1: return "is_recycling_icon";
    case 2: return "is_takeing_icon";
    case 3: return "is_loading_icon";
    default: return {};
  }
}

// Every x position is measured from the flag: the captions start at maxX(flag) + 8 = 10 + 21 + 8 =
// 39, and each value label starts 8 points after its caption's measured width.
RVParcelPanel RVParcelPanel::build(ui::View& parent) {
  const double width = mainScreenWidth();
  RVParcelPanel panel;
  panel.flag = makeImageView({{10, 8}, {21, 22}}, "");
  parent.addSubview(panel.flag);

  const std::string waybillCaption = "运单号:";
  const double captionX = g::maxX(panel.flag->frame()) + 8;
  const double captionW = RVGlobalConfig::widthForStringWithDefault(waybillCaption, 16) + 5;
  auto caption = makeLabel({{captionX, 0}, {captionW, 38}}, 16, kColorCaptionGrey);
  caption->setText(waybillCaption);
  parent.addSubview(caption);
  const double waybillX = captionX + captionW + 8;
  // The label runs to 30 points short of the right edge; it is placed just after its caption and
  // sized from the width that remains.
  panel.waybill = makeLabel({{waybillX, 0}, {width - 30 - captionX - captionW, 38}}, 16, kColorValueGrey);
  parent.addSubview(panel.waybill);
  parent.addSubview(makeImageView({{10, 38}, {width - 20, 0.5}}, "seperator"));

  const double lowerW = RVGlobalConfig::widthForStringWithDefault("投递时间:", 14) + 5;
  const double valueX = captionX + lowerW + 8;
  const double valueW = width - 30 - captionX - lowerW;
  // Adds one lower caption and its value label at height y, then returns only the value label,
  // because the caption text never changes.
  auto row = [&](double y, const std::string& text) {
    auto rowCaption = makeLabel({{captionX, y}, {lowerW, 20}}, 14, kColorCaptionGrey);
    rowCaption->setText(text);
    parent.addSubview(rowCaption);
    auto value = makeLabel({{valueX, y}, {valueW, 20}}, 14, kColorValueGrey);
    parent.addSubview(value);
    return value;
  };
  // The rows are 20 high at y 43, 64 and 85, one point apart, under the separator at 38; the panel
  // ends near 105, inside the 112-point cell and detail area.
  panel.time = row(43, "投递时间:");
  panel.state = row(64, "投递状态:");
  panel.cabinet = row(85, "取件柜子:");
  return panel;
}

// Captions with an empty value are still read. For example, waybill "123" with the other values
// empty gives "运单号:, 123, 投递时间:, 投递状态:, 取件柜子:".
std::string RVParcelPanel::spokenText() const {
  std::string line;
  for (const auto& [caption, value] : {std::pair<const char*, const ui::Label*>{"运单号:", waybill.get()},
                                       {"投递时间:", time.get()},
                                       {"投递状态:", state.get()},
                                       {"取件柜子:", cabinet.get()}}) {
    if (!line.empty()) line += ", ";
    line += caption;
    if (value && !value->text().empty()) line += ", " + value->text();
  }
  return line;
}

// The base init must run first, because contentView() has to exist before the panel is built into
// it.
void RVPackageCell::initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
  ui::TableViewCell::initWithStyle(style, reuseIdentifier);
  auto panel = RVParcelPanel::build(*contentView());
  flag_ = panel.flag;
  waybill_ = panel.waybill;
  time_ = panel.time;
  state_ = panel.state;
  cabinet_ = panel.cabinet;
  stamp_ = makeImageView({{mainScreenWidth() - 110, 10}, {100, 60}}, "");
  contentView()->addSubview(stamp_);
}

void RVPackageCell::setFlag(const std::string& flag) {
  const std::string name = parcelFlagImageName(platform::base::Value(flag));
  // Unknown codes return here without changing flagName_ or the image.
  if (name.empty()) return;
  flagName_ = name;
  flag_->setImage(g::Image::named(name));
}

void RVPackageCell::setWaybillNum(const std::string& text) { waybill_->setText(text); }
void RVPackageCell::setDeliveryTime(const std::string& text) { time_->setText(text); }
void RVPackageCell::setDeliveryState(const std::string& text) { state_->setText(text); }
void RVPackageCell::setCabinetPosition(const std::string& text) { cabinet_->setText(text); }

void RVPackageCell::setIsFinish(const std::string& finish) {
  const int value = platform::base::Value(finish).intValue();
  // Only 2 (taken) and 3 (recycled) have a stamp image.
  if (value != 2 && value != 3) {
    stamp_->setHidden(true);
    return;
  }
  stamp_->setHidden(false);
  stampName_ = value == 2 ? "take_state" : "recycling_state";
  stamp_->setImage(g::Image::named(stampName_));
}

void RVPackageCell::fill(const platform::base::Value& record) {
  setFlag(displayText(record["type"]));
  setWaybillNum(displayText(record["number"]));
  setDeliveryTime(displayText(record["arriveDate"]));
  // Only statuses 1 to 3 reach setIsFinish. Any other status leaves the stamp's hidden state as it
  // was.
  const int status = record["status"].intValue();
  if (status >= 1 && status <= 3) setIsFinish(std::to_string(status));
  setDeliveryState(parcelStatusText(record["status"]));
  setCabinetPosition(displayText(record["cabinetAddress"]));
  // The flag is set twice. A valid "boxSize" replaces the image that "type" set, and an invalid
  // one keeps it.
  setFlag(displayText(record["boxSize"]));
}

}  // namespace courier::app
