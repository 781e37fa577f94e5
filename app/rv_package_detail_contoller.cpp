/*
 * Shows one parcel's detail screen: a state band with a centred icon and text, the shared parcel
 * panel, and a recipient area with the phone number and a resend button. setPackageInfo must
 * supply the record before initAll, and viewDidLoad must run before either of them writes into the
 * views. Pressing resend sends the SMS request, and its reply starts a one-second repeating timer.
 * The timer counts down on the button and then enables it again. The timer holds the screen only
 * weakly, and the destructor invalidates it.
 */
#include "app/rv_package_detail_contoller.h"

#include "app/rv_global_config.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/threads/timer.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/layers/layer.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
using platform::base::Value;

namespace {

const RVHandlerSelector& sendHandler() {
  static const auto* selector = new RVHandlerSelector(
      RVHandlerSelector::registerNamed("onRequestSendSMS:res:", &RVPackageDetailContoller::onRequestSendSMS));
  return *selector;
}

// These icon names differ from the list flag names: status 1 maps to the loading icon here. A
// nullptr leaves the band icon unset.
const char* stateIconName(int status) {
  switch (status) {
    case 1: return "loading_icon";
    case 2: return "takeing_icon";
    case 3: return "recycling_icon";
    default: return nullptr;
  }
}

// Only status 3 reads differently on this screen; every other status uses the list wording.
std::string detailStateText(int status) { return status == 3 ? "回收件" : parcelStatusText(Value(status)); }

}  // namespace

// Stops a countdown still running once the screen goes away.
RVPackageDetailContoller::~RVPackageDetailContoller() {
  if (timer_) timer_->invalidate();
}

void RVPackageDetailContoller::viewDidLoad() {
  RVBasicController::viewDidLoad();
  std::weak_ptr<RVBasicController> weakBase = std::static_pointer_cast<RVBasicController>(sharedController());
  // Only item 0 of the nav bar gets a button, the back button. The weak capture keeps the bar from
  // holding the screen alive.
  createNavWithTitle("包裹详情", [weakBase](int item) -> std::shared_ptr<View> {
    auto s = weakBase.lock();
    return s && item == 0 ? s->addBackButton() : nullptr;
  });
  const double width = mainScreenWidth();
  const double top = g::maxY(navView()->frame());

  // The icon and label get zero or placeholder x positions here; initAll centres them once the
  // state text is known.
  auto band = View::create({{0, top}, {width, 64}});
  band->setBackgroundColor(g::whiteColor(0.8));
  imgStateFlag_ = makeImageView({{0, 16}, {32, 32}}, "");
  imgStateFlag_->setBackgroundColor(g::kClearColor);
  band->addSubview(imgStateFlag_);
  lblState_ = makeLabel({{0, 17}, {0, 30}}, 14, kColorCaptionGrey);
  band->addSubview(lblState_);
  view()->addSubview(band);

  // The 112-point height holds the panel, whose last row ends near y 105.
  auto details = View::create({{0, g::maxY(band->frame())}, {width, 112}});
  details->setBackgroundColor(g::kWhiteColor);
  panel_ = RVParcelPanel::build(*details);
  // Read as one line, caption beside value, as the parcel's row in the list.
  details->setIsAccessibilityElement(true);
  details_ = details;
  view()->addSubview(details);

  // The recipient area starts 15 points below the details and fills the rest of the view.
  const double recipientTop = g::maxY(details->frame()) + 15;
  auto recipient = View::create({{0, recipientTop}, {width, view()->bounds().size.height - recipientTop}});
  recipient->setBackgroundColor(g::kWhiteColor);
  auto line = makeImageView({{10, 0}, {width - 20, 0.5}}, "seperator");
  line->setAlpha(0.3);
  recipient->addSubview(line);
  auto caption = makeLabel({{10, 10}, {RVGlobalConfig::widthForStringWithDefault("收件人", 14), 20}}, 14,
                           kColorCaptionGrey);
  caption->setText("收件人");
  recipient->addSubview(caption);
  auto line2 = makeImageView({{20, g::maxY(caption->frame()) + 1}, {width - 40, 0.5}}, "seperator");
  recipient->addSubview(line2);

  resendBtn_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  resendBtn_->setFrame({{width - 100, g::maxY(line2->frame()) + 10}, {90, 46}});
  resendBtn_->setTitle("重发消息", ui::kControlStateNormal);
  resendBtn_->setTitleColor(g::kWhiteColor, ui::kControlStateNormal);
  resendBtn_->setBackgroundColor(kColorTeal);
  resendBtn_->titleLabel()->setFont(g::Font::systemFont(16));
  resendBtn_->layer()->setCornerRadius(3);
  resendBtn_->setClipsToBounds(true);
  std::weak_ptr<RVPackageDetailContoller> weak = std::static_pointer_cast<RVPackageDetailContoller>(sharedController());
  resendBtn_->addAction([weak](ui::Control&) {
    if (auto s = weak.lock()) s->onSendMsg();
  }, ui::kControlEventTouchUpInside);
  recipient->addSubview(resendBtn_);
  telphone_ = makeLabel({{10, g::midY(resendBtn_->frame()) - 7}, {width / 2, 14}}, 14, kColorCaptionGrey);
  recipient->addSubview(telphone_);
  view()->addSubview(recipient);
}

void RVPackageDetailContoller::initAll() {
  const Value& info = packageInfo_;
  const std::string flag = parcelFlagImageName(info["boxSize"]);
  // Unlike the cell's setFlag, an unknown box size clears the flag image here.
  panel_.flag->setImage(flag.empty() ? g::Image() : g::Image::named(flag));
  panel_.waybill->setText(displayText(info["number"]));
  panel_.time->setText(displayText(info["arriveDate"]));
  const int status = info["status"].intValue();
  const std::string stateText = detailStateText(status);
  if (const char* icon = stateIconName(status)) imgStateFlag_->setImage(g::Image::named(icon));
  // Resending is offered only for parcels still waiting to be taken (status 1).
  changeSendButtonEnable(status == 1);
  panel_.state->setText(stateText);
  lblState_->setText(stateText);

  const double width = mainScreenWidth();
  g::Rect text = lblState_->frame();
  text.size.width = RVGlobalConfig::widthForStringWithDefault(stateText, 14) + 1;
  // Centres icon and text as a pair. For example, with a width of 320 and text 40 wide (41 with
  // the extra point), the text x is (320 − 41) / 2 + 16 + 5 = 160.5 and the icon x is 160.5 − 32 −
  // 5 = 123.5.
  text.origin.x = (width - text.size.width) / 2 + imgStateFlag_->frame().size.width / 2 + 5;
  lblState_->setFrame(text);
  g::Rect icon = imgStateFlag_->frame();
  icon.origin.x = text.origin.x - icon.size.width - 5;
  imgStateFlag_->setFrame(icon);

  panel_.cabinet->setText(displayText(info["cabinetAddress"]));
  telphone_->setText("TEL:" + displayText(info["receiverPhoneNumber"]));
  // Built last, after every panel value is set, so the spoken line carries the current texts.
  details_->setAccessibilityLabel(panel_.spokenText());
}

void RVPackageDetailContoller::onBackPrev() { dismissViewController(true, [] {}); }

void RVPackageDetailContoller::onSendMsg() { doRequestSendSMS(); }

void RVPackageDetailContoller::doRequestSendSMS() {
  // Missing fields are sent as whatever displayText makes of them; nothing here checks them first.
  const Value key = Value::dictionary({{"userPhone", displayText(packageInfo_["receiverPhoneNumber"])},
                                       {"expressId", displayText(packageInfo_["expressId"])},
                                       {"authCode", displayText(packageInfo_["authCode"])}});
  const Value userdata = Value::dictionary({{kUserdataMethod, "get"}, {kUserdataHudSucceed, ""}});
  doHttpRequest(sharedController(), sendHandler(), kSendPhoneMsgURI, key, userdata);
}

void RVPackageDetailContoller::onRequestSendSMS(http::NKHTTPRequest& /*request*/, const Value& /*data*/) {
  // The countdown starts from the reply, not from the tap, so the button stays enabled while the
  // request is out.
  resetResendTime();
}

void RVPackageDetailContoller::resetResendTime() {
  // Invalidating first keeps two timers from ticking down the same count.
  if (timer_) timer_->invalidate();
  timeCount_ = kParcelSmsResendSeconds;
  resendBtn_->setTitle(std::to_string(timeCount_), ui::kControlStateNormal);
  changeSendButtonEnable(false);
  std::weak_ptr<RVPackageDetailContoller> weak = std::static_pointer_cast<RVPackageDetailContoller>(sharedController());
  timer_ = platform::threads::Timer::scheduled(1.0, true, [weak](platform::threads::Timer& timer) {
    if (auto s = weak.lock()) {
      s->timerFired();
    } else {
      // Once the screen is gone, the timer stops itself on its next tick.
      timer.invalidate();
    }
  });
}

void RVPackageDetailContoller::timerFired() {
  // For a start of N, the title shows N, then N − 1 and so on down to 1; at 0 the text comes back
  // and the button is enabled again.
  --timeCount_;
  if (timeCount_ > 0) {
    resendBtn_->setTitle(std::to_string(timeCount_), ui::kControlStateNormal);
    return;
  }
  timeCount_ = 0;
  resendBtn_->setTitle("重发信息", ui::kControlStateNormal);
  changeSendButtonEnable(true);
  if (timer_) timer_->invalidate();
  // Resetting the pointer ends the countdown, so the destructor and the next reset find no timer.
  timer_.reset();
}

void RVPackageDetailContoller::changeSendButtonEnable(bool enable) {
  resendBtn_->setEnabled(enable);
  resendBtn_->setBackgroundColor(enable ? kColorTeal : kColorDisabledGrey);
}

}  // namespace courier::app
