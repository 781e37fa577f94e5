/*
 * Builds a fixed-layout table cell. The top strip holds the cabinet name, a right-aligned address
 * and an arrow, followed by a separator and a caption, then three equal coloured tiles whose
 * labels show box counts. initWithStyle creates every subview and keeps the name, address and
 * three tile labels as members. The setters only change those labels' text, so they must run after
 * initWithStyle.
 */
#include "app/rv_cabinet_cell.h"

#include "app/rv_global_config.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

void RVCabinetCell::initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
  ui::TableViewCell::initWithStyle(style, reuseIdentifier);
  auto& content = *contentView();
  const double width = mainScreenWidth();
  // The name column is as wide as this sample text at size 16, plus one point.
  const double nameW = RVGlobalConfig::widthForStringWithDefault("999999999号柜子", 16) + 1;
  name_ = makeLabel({{10, 0}, {nameW, 44}}, 16, kColorCaptionGrey);
  content.addSubview(name_);
  const double nameRight = 10 + nameW;
  // The address fills the rest of the strip. On a 320-point screen with nameW 100, it starts at
  // 115 and is 180 wide, so it ends at 295, just before the arrow at 300.
  address_ = makeLabel({{nameRight + 5, 0}, {width - (nameRight + 30), 44}}, 14, kColorValueGrey,
                       g::TextAlignment::Right);
  content.addSubview(address_);
  auto arrow = makeImageView({{width - 20, 14.5}, {10, 15}}, "more");
  arrow->setContentMode(ui::ContentMode::ScaleAspectFit);
  content.addSubview(arrow);
  content.addSubview(makeImageView({{10, 44}, {width - 20, 0.5}}, "seperator"));
  auto caption = makeLabel({{10, 44}, {width - 20, 30}}, 14, kColorValueGrey);
  caption->setText("剩余柜子");
  content.addSubview(caption);

  // Three tiles with 10-point outer margins and 5-point gaps. On 320 points w is 96.67, the tiles
  // start at 10, 111.67 and 213.33, and the last one ends at 310.
  const double w = (width - 30) / 3;
  struct Tile {
    g::Color color;
    const char* icon;
    // Points at the member to fill, so the loop assigns big_, mid_ and sml_ in turn.
    std::shared_ptr<ui::Label>* label;
  };
  const Tile tiles[] = {{g::colorFromRGB255(52, 143, 226), "eq_big", &big_},
                        {g::colorFromRGB255(109, 173, 189), "eq_middle", &mid_},
                        {g::colorFromRGB255(133, 113, 152), "eq_small", &sml_}};
  double x = 10;
  for (const auto& tile : tiles) {
    auto view = makeImageView({{x, 74}, {w, 70}}, "");
    view->setImage(RVGlobalConfig::imageWithColor(tile.color, {w, 70}));
    view->addSubview(makeImageView({{(w - 24) / 2, 10}, {24, 24}}, tile.icon));
    *tile.label = makeLabel({{5, 39}, {w - 10, 26}}, 14, g::kWhiteColor, g::TextAlignment::Center);
    view->addSubview(*tile.label);
    content.addSubview(view);
    x += w + 5;
  }
}

void RVCabinetCell::setNameOfRegion(const std::string& text) { name_->setText(text); }
void RVCabinetCell::setAddressOfRegion(const std::string& text) { address_->setText(text); }
// A count of "3" shows as "大柜(3)"; the count text is used exactly as given.
void RVCabinetCell::setBigCabinetCnt(const std::string& count) { big_->setText("大柜(" + count + ")"); }
void RVCabinetCell::setMidCabinetCnt(const std::string& count) { mid_->setText("中柜(" + count + ")"); }
void RVCabinetCell::setSmlCabinetCnt(const std::string& count) { sml_->setText("小柜(" + count + ")"); }

}  // namespace courier::app
