/*
 * Shows a locker's details (picture, community, locker id and address) for a scanned code and lets
 * the courier save that locker. initAll requests the details for qrcodeStr_, and the reply fills
 * the labels and the image. The confirm button sends the add request with the courier id from the
 * session's userInfo. That reply replaces the session's userCabinet list, selects the first tab
 * and dismisses two levels. Replies reach the handlers through selectors that are registered by
 * name.
 */
#include "app/rv_add_cabinet.h"

#include "app/cy_http.h"
#include "app/rv_global_config.h"
#include "app/rv_image_cache.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// Each selector is registered on first use and kept for the rest of the process, so every screen
// instance shares the same registration.
const RVHandlerSelector& detailHandler() {
  static const auto* selector = new RVHandlerSelector(
      RVHandlerSelector::registerNamed("onRequestCabDetail:res:", &RVAddCabinet::onRequestCabDetail));
  return *selector;
}
const RVHandlerSelector& addHandler() {
  static const auto* selector =
      new RVHandlerSelector(RVHandlerSelector::registerNamed("onRequestAddCab:res:", &RVAddCabinet::onRequestAddCab));
  return *selector;
}

}  // namespace

void RVAddCabinet::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("确定收藏", backButtonOnly(*this));
  initUI();
}

void RVAddCabinet::initUI() {
  const g::Size screen = ui::Screen::mainScreen().bounds().size;
  const double w = screen.width;
  imgView_ = View::create<ui::ImageView>({{10, bottomOf(navView()) + 10}, {w - 20, screen.height / 3 - 20}});
  imgView_->setClipsToBounds(true);
  imgView_->layer()->setBorderWidth(3);
  imgView_->layer()->setBorderColor(g::kWhiteColor);
  view()->addSubview(imgView_);

  // The caption width is the width of "所在小区:" at 16 points plus 1. The value column takes what is
  // left after three 10-point gaps: if the caption measures 70 on a 375-point screen, the value
  // column is 275 wide.
  const float captionWidth = static_cast<float>(RVGlobalConfig::widthForStringWithDefault("所在小区:", 16) + 1);
  const float valueWidth = static_cast<float>(w - (captionWidth + 10 + 10 + 10));
  auto caption = [&](double y, double width, const std::string& text, g::Color grey) {
    auto label = makeLabel({{10, y}, {width, 30}}, 16, grey);
    label->setText(text);
    view()->addSubview(label);
    return label;
  };
  auto value = [&](const std::shared_ptr<ui::Label>& captionOne, const std::shared_ptr<ui::Label>& row) {
    // Every value starts 10 points right of the first caption's right edge, so the three value
    // columns line up; the vertical position comes from the row's own caption.
    auto label = makeLabel({{g::maxX(captionOne->frame()) + 10, row->frame().origin.y}, {valueWidth, 30}}, 14,
                           kColorValueGrey, g::TextAlignment::Right);
    view()->addSubview(label);
    return label;
  };
  auto caption1 = caption(bottomOf(imgView_) + 5, captionWidth, "所在小区:", kColorCaptionGrey);
  lbl12_ = value(caption1, caption1);
  auto caption2 = caption(bottomOf(caption1) + 5, captionWidth, "柜子编号:", kColorCaptionGrey);
  lbl22_ = value(caption1, caption2);
  auto caption3 = caption(bottomOf(caption2) + 5, 100, "柜子位置:", g::kBlackColor);
  lbl32_ = value(caption1, caption3);

  confirm_ = makeThemeButton({{(w - 200) * 0.5, bottomOf(caption3) + 15}, {200, 46}}, "确认收藏", 16);
  onTouchUp(*confirm_, std::static_pointer_cast<RVAddCabinet>(sharedController()), &RVAddCabinet::onAddCabinet);
  view()->addSubview(confirm_);
  auto hint = makeLabel({{10, bottomOf(confirm_) + 10}, {w - 20, 12}}, 12, g::kBlackColor, g::TextAlignment::Center);
  hint->setText("点击确定后将会在您的首页显示该柜子的使用状态");
  view()->addSubview(hint);
  // Separators are drawn under the first two rows only.
  view()->addSubview(makeSeparator({{10, bottomOf(caption1)}, {w - 20, 0.5}}));
  view()->addSubview(makeSeparator({{10, bottomOf(caption2)}, {w - 20, 0.5}}));
}

void RVAddCabinet::initAll() { doRequestCabDetail(); }

void RVAddCabinet::doRequestCabDetail() {
  // With no scanned code no request is made, and the labels and image stay empty.
  if (!qrcodeStr_) return;
  doHttpRequest(sharedController(), detailHandler(), "/courierController/cabinetDetail",
                Value::dictionary({{"lockerId", *qrcodeStr_}}), Value::dictionary({{kUserdataMethod, "get"}}));
}

void RVAddCabinet::onRequestCabDetail(http::NKHTTPRequest&, const Value& data) {
  lbl12_->setText(displayText(data["communityName"]));
  lbl22_->setText(displayText(data["lockerId"]));
  lbl32_->setText(displayText(data["cabinetAddress"]));
  const Value& picture = data["pictureURL"];
  // A pictureURL that is not a string is passed as no URL, together with the "logo" image name.
  RVImageCache::loadFromUrl(imgView_, picture.isString() ? std::optional<std::string>(picture.stringValue())
                                                         : std::nullopt,
                            std::string("logo"));
}

void RVAddCabinet::onAddCabinet() {
  // A missing or empty code makes the button do nothing.
  if (qrcodeStr_ && !qrcodeStr_->empty()) doRequestAddCab();
}

void RVAddCabinet::doRequestAddCab() {
  // The courier id is read from the session store when the button is tapped, not when the screen
  // loads.
  const Value& courierId = cyHttp::sharedCache()[kSessionUserInfo][kCourierId];
  doHttpRequest(sharedController(), addHandler(), "/courierController/addMySaveCabinet",
                Value::dictionary({{"userId", courierId}, {"lockerId", *qrcodeStr_}}),
                Value::dictionary({{kUserdataMethod, "get"}, {kUserdataHudSucceed, ""}}));
}

void RVAddCabinet::onRequestAddCab(http::NKHTTPRequest&, const Value& data) {
  // A reply that is not an array is stored as an empty array, so readers of userCabinet always
  // find an array.
  cyHttp::sharedCache().setValue(kSessionUserCabinet, data.isArray() ? data : Value::array());
  onBackPrev();
}

void RVAddCabinet::onBackPrev() {
  // The first tab is selected before the two levels are dismissed, so it is the tab that shows
  // once the screens close.
  RVMainTabBarController::getMain()->setSelectIdx(0);
  dismissTwoLevels(*this);
}

}  // namespace courier::app
