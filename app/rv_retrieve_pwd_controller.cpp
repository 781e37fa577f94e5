/*
 * Two screens for a forgotten password. The first takes a phone number and an SMS code. It asks
 * the service to send the code, starting a countdown on the code button, and then to check it. On
 * the check's reply it presents the second screen with both values. The second screen takes a new
 * password twice, posts it with the phone and code, then calls dismissTwoLevels. On both screens
 * the next button stays disabled until both fields hold text.
 */
#include "app/rv_retrieve_pwd_controller.h"

#include <cmath>

#include "app/rv_global_config.h"
#include "app/rv_input_helper.h"
#include "app/rv_login_controller.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "app/rv_text_field.h"
#include "platform/base/strings.h"
#include "platform/graphics/font.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;
namespace threads = platform::threads;

namespace {

constexpr g::Color kSendCodeBlue{36.0 / 255, 70.0 / 255, 157.0 / 255, 1};
constexpr const char* kSendCodeTitle = "获取短信验证码";
constexpr const char* kResendTitle = "发送短信验证码";

// Each reply handler is registered by name once, on first use, in a function-local static that is
// never freed, and is passed with every request of its kind.
const RVHandlerSelector& sendCodeHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestFindPasswordVerifyCode:res:", &RVRetrievePwdController::onRequestFindPasswordVerifyCode));
  return *selector;
}
const RVHandlerSelector& checkCodeHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestCheckPasswordVerifyCode:res:", &RVRetrievePwdController::onRequestCheckPasswordVerifyCode));
  return *selector;
}
const RVHandlerSelector& finishSetHandler() {
  static const auto* selector = new RVHandlerSelector(
      RVHandlerSelector::registerNamed("onReqeustFinishSet:res:", &RVSetPwdController::onReqeustFinishSet));
  return *selector;
}

// A full-width field 38 high with the shared font and colour; the screen passed in becomes its
// delegate, which is how typing reaches textFieldShouldChangeCharactersInRange.
std::shared_ptr<RVTextField> makeField(ui::View& parent, double y, double width, const std::string& placeholder,
                                       ui::KeyboardType keyboard, const std::shared_ptr<ui::TextFieldDelegate>& delegate) {
  auto field = RVTextField::withFrame({{0, y}, {width, 38}}, std::nullopt);
  field->setKeyboardType(keyboard);
  field->setPlaceholder(placeholder);
  field->setFont(g::Font::systemFont(16));
  field->setTextColor(kColorCaptionGrey);
  field->setDelegate(delegate);
  parent.addSubview(field);
  return field;
}

// Whether both texts are non-empty once `edited` takes the change.
bool bothFilledAfter(ui::TextField& edited, ui::TextRange range, const std::string& replacement, ui::TextField& first,
                     ui::TextField& second) {
  // This runs before the field changes, so its text is still the old one, and the copy of the
  // edited field takes the change at UTF-16 offsets. E.g. with phone "138" and code empty, typing
  // "5" at range {0,0} in the code field makes b "5", so both are filled. Deleting that character
  // with range {0,1} and "" empties b again.
  std::string a = first.text();
  std::string b = second.text();
  std::string& target = &edited == &first ? a : b;
  target = platform::base::utf16ReplaceRange(target, range.location, range.length, replacement);
  return !a.empty() && !b.empty();
}

}  // namespace

// --- RVRetrievePwdController ---

void RVRetrievePwdController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("找回登录密码", backButtonOnly(*this));
  const double width = ui::Screen::mainScreen().bounds().size.width;
  auto self = std::static_pointer_cast<RVRetrievePwdController>(sharedController());
  telephone_ = makeField(*view(), bottomOf(navView()) + 30, width, "请输入手机号码", ui::KeyboardType::PhonePad, self);
  verifyCode_ = makeField(*view(), bottomOf(telephone_) + 15, width, "请输入验证码", ui::KeyboardType::NumberPad, self);
  // The separator sits 6 below the phone field, inside the 15-point gap before the code field.
  view()->addSubview(makeSeparator({{10, bottomOf(telephone_) + 6}, {width - 20, 0.5}}));

  // The button is as wide as its first title at size 12, truncated, plus 2, and is right-aligned
  // 10 in from the edge on the code field's row: with w 84 and a width of 320 it spans 226 to 312.
  const double w = std::trunc(RVGlobalConfig::widthForStringWithDefault(kSendCodeTitle, 12));
  forgetPwd_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  forgetPwd_->setFrame({{width - 10 - w, verifyCode_->frame().origin.y}, {w + 2, 38}});
  forgetPwd_->setTitle(kSendCodeTitle, ui::kControlStateNormal);
  forgetPwd_->titleLabel()->setFont(g::Font::systemFont(12));
  forgetPwd_->setTitleColor(kSendCodeBlue, ui::kControlStateNormal);
  onTouchUp(*forgetPwd_, self, &RVRetrievePwdController::onSendSMS);
  view()->addSubview(forgetPwd_);

  nextStep_ = makeThemeButton({{10, bottomOf(verifyCode_) + 15}, {width - 20, 46}}, "下一步", 19);
  onTouchUp(*nextStep_, self, &RVRetrievePwdController::onNextStep);
  // Disabled until textFieldShouldChangeCharactersInRange finds both fields filled.
  nextStep_->setEnabled(false);
  view()->addSubview(nextStep_);
  // The input limits are set here and set again in initAll.
  limitFields();
}

void RVRetrievePwdController::limitFields() {
  auto helper = RVInputHelper::sharedInputHelper();
  helper->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  helper->limitTextLength(kPhoneLengthLimit, *telephone_);
  helper->limitTextLength(kPasswordLengthLimit, *verifyCode_);
}

void RVRetrievePwdController::initAll() { limitFields(); }

void RVRetrievePwdController::uninitAll() { RVInputHelper::sharedInputHelper()->dismissInputHelper(); }

void RVRetrievePwdController::onBackPrev() { dismissViewController(true); }

void RVRetrievePwdController::onSendSMS() {
  // A tap during the countdown does nothing, since timeCount_ stays nonzero until the last tick.
  if (timeCount_ == 0) doRequestFindPasswordVerifyCode();
}

void RVRetrievePwdController::doRequestFindPasswordVerifyCode() {
  const std::string phone = telephone_->text();
  // Only a phone of exactly kPhoneLengthLimit UTF-16 units is sent; any other length returns
  // silently.
  if (platform::base::utf16Length(phone) != static_cast<std::size_t>(kPhoneLengthLimit)) return;
  doHttpRequest(sharedController(), sendCodeHandler(), "/user/sendCodeComm", Value::array({phone}),
                Value::dictionary({{kUserdataMethod, "get"}, {kUserdataHudSucceed, ""}}));
}

void RVRetrievePwdController::onRequestFindPasswordVerifyCode(http::NKHTTPRequest&, const Value&) {
  // Any reply that reaches this handler starts the countdown; the reply's data is not read.
  resetResendTime();
}

void RVRetrievePwdController::resetResendTime() {
  timeCount_ = kCodeResendSeconds;
  // The title shows the count, which the timer lowers once a second.
  forgetPwd_->setTitle(std::to_string(kCodeResendSeconds), ui::kControlStateNormal);
  // Told once: a name that followed the count would be read out every
  // second by a screen reader on the button.
  forgetPwd_->setAccessibilityLabel("验证码已发送，" + std::to_string(kCodeResendSeconds) + "秒后可重新发送");
  // The run loop keeps the timer. It holds the screen weakly: once the
  // screen is gone the next tick invalidates it.
  std::weak_ptr<RVRetrievePwdController> weak = std::static_pointer_cast<RVRetrievePwdController>(sharedController());
  threads::Timer::scheduled(1.0, true, [weak](threads::Timer& timer) {
    if (auto self = weak.lock()) {
      self->timerFired(timer);
    } else {
      timer.invalidate();
    }
  });
}

void RVRetrievePwdController::timerFired(threads::Timer& timer) {
  // Tick by tick: with the count at 2, one tick shows "1". The next brings it to 0, restores the
  // resend title, resets the spoken label so the title is read again, and stops the timer. Setting
  // 0 explicitly keeps onSendSMS's check true.
  --timeCount_;
  if (timeCount_ > 0) {
    forgetPwd_->setTitle(std::to_string(timeCount_), ui::kControlStateNormal);
    return;
  }
  timeCount_ = 0;
  forgetPwd_->setTitle(kResendTitle, ui::kControlStateNormal);
  forgetPwd_->setAccessibilityLabel("");
  timer.invalidate();
}

void RVRetrievePwdController::onNextStep() { doRequestCheckPasswordVerifyCode(); }

void RVRetrievePwdController::doRequestCheckPasswordVerifyCode() {
  const std::string phone = telephone_->text();
  const std::string code = verifyCode_->text();
  // The check needs the full-length phone and any non-empty code.
  if (platform::base::utf16Length(phone) != static_cast<std::size_t>(kPhoneLengthLimit) || code.empty()) return;
  doHttpRequest(sharedController(), checkCodeHandler(), "/user/checkCode", Value::array({phone, code}),
                Value::dictionary({{kUserdataMethod, "get"}}));
}

void RVRetrievePwdController::onRequestCheckPasswordVerifyCode(http::NKHTTPRequest&, const Value&) {
  // The new screen gets the fields' current texts, read when the reply arrives.
  auto next = ui::ViewController::create<RVSetPwdController>();
  next->setTel(telephone_->text());
  next->setCode(verifyCode_->text());
  presentViewController(next, true);
}

bool RVRetrievePwdController::textFieldShouldChangeCharactersInRange(ui::TextField& textField, ui::TextRange range,
                                                                     const std::string& replacement) {
  nextStep_->setEnabled(bothFilledAfter(textField, range, replacement, *telephone_, *verifyCode_));
  // The change itself is always allowed; length limits come from the input helper.
  return true;
}

// --- RVSetPwdController ---

void RVSetPwdController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("重新设置密码", backButtonOnly(*this));
  const double width = ui::Screen::mainScreen().bounds().size.width;
  auto self = std::static_pointer_cast<RVSetPwdController>(sharedController());
  password1_ = makeField(*view(), bottomOf(navView()) + 30, width, "请输入密码", ui::KeyboardType::ASCIICapable, self);
  // Both entries are hidden as they are typed.
  password1_->setSecureTextEntry(true);
  password2_ = makeField(*view(), bottomOf(password1_) + 15, width, "请确认密码", ui::KeyboardType::ASCIICapable, self);
  password2_->setSecureTextEntry(true);
  view()->addSubview(makeSeparator({{10, bottomOf(password1_) + 6}, {width - 20, 0.5}}));
  nextStep_ = makeThemeButton({{10, bottomOf(password2_) + 15}, {width - 20, 46}}, "完成设置", 19);
  onTouchUp(*nextStep_, self, &RVSetPwdController::onFinishSetting);
  nextStep_->setEnabled(false);
  view()->addSubview(nextStep_);
}

void RVSetPwdController::initAll() {
  auto helper = RVInputHelper::sharedInputHelper();
  helper->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  helper->limitTextLength(kPasswordLengthLimit, *password1_);
  helper->limitTextLength(kPasswordLengthLimit, *password2_);
}

void RVSetPwdController::uninitAll() { RVInputHelper::sharedInputHelper()->dismissInputHelper(); }

void RVSetPwdController::onBackPrev() { dismissViewController(true); }

void RVSetPwdController::onFinishSetting() {
  // An empty first entry, or two entries that differ such as "abc" and "abd", stop here with an
  // alert; the button already needs both entries to be non-empty.
  if (password1_->text().empty() || password1_->text() != password2_->text()) {
    showAlertWindow("提示", "请确认密码输入一致");
    return;
  }
  doReqeustFinishSet();
}

void RVSetPwdController::doReqeustFinishSet() {
  // The phone and code handed over by the first screen are sent with the first entry as the new
  // password, by post.
  doHttpRequest(sharedController(), finishSetHandler(), "/courierController/find",
                Value::dictionary({{"phone", tel_}, {"code", code_}, {"newpwd", password1_->text()}}),
                Value::dictionary({{kUserdataMethod, "post"}, {kUserdataHudSucceed, ""}}));
}

// On the reply, dismissTwoLevels is given this screen.
void RVSetPwdController::onReqeustFinishSet(http::NKHTTPRequest&, const Value&) { dismissTwoLevels(*this); }

bool RVSetPwdController::textFieldShouldChangeCharactersInRange(ui::TextField& textField, ui::TextRange range,
                                                                const std::string& replacement) {
  nextStep_->setEnabled(bothFilledAfter(textField, range, replacement, *password1_, *password2_));
  return true;
}

}  // namespace courier::app
