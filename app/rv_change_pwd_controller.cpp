/*
 * Builds three secure ASCII fields stacked 10 points apart under the navigation bar, with
 * separator lines under the first two and a finish button below. Submitting checks that the two
 * new fields are filled and equal before posting the old and new passwords. When the response
 * handler is called, it refreshes any stored credentials with the new password and empties all
 * three fields. initAll caps each field at kPasswordLengthLimit and must follow viewDidLoad, which
 * creates them.
 */
#include "app/rv_change_pwd_controller.h"

#include "app/rv_input_helper.h"
#include "app/rv_login_controller.h"
#include "app/rv_records.h"
#include "app/rv_screen_kit.h"
#include "app/rv_stored_credentials.h"
#include "app/rv_text_field.h"
#include "platform/graphics/font.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {
const RVHandlerSelector& passwordHandler() {
  static const auto* selector = new RVHandlerSelector(RVHandlerSelector::registerNamed(
      "onRequestChangePassword:res:", &RVChangePwdController::onRequestChangePassword));
  return *selector;
}
}  // namespace

void RVChangePwdController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("修改密码", backButtonOnly(*this));
  const double width = ui::Screen::mainScreen().bounds().size.width;
  auto makeField = [&](double y, const std::string& placeholder) {
    auto field = RVTextField::withFrame({{0, y}, {width, 38}}, std::string());
    field->setSecureTextEntry(true);
    field->setKeyboardType(ui::KeyboardType::ASCIICapable);
    field->setFont(g::Font::systemFont(16));
    field->setPlaceholder(placeholder);
    view()->addSubview(field);
    return field;
  };
  // Each field's y comes from the bottom of the one above, so the order of creation matters.
  txtOldPwd_ = makeField(bottomOf(navView()) + 30, "请输入原密码");
  txtNewPwd1_ = makeField(bottomOf(txtOldPwd_) + 10, "请输入新密码");
  txtNewPwd2_ = makeField(bottomOf(txtNewPwd1_) + 10, "请确认新密码");
  finish_ = makeThemeButton({{10, bottomOf(txtNewPwd2_) + 15}, {width - 20, 46}}, "完成修改", 16);
  onTouchUp(*finish_, std::static_pointer_cast<RVChangePwdController>(sharedController()),
            &RVChangePwdController::onFinishSetting);
  view()->addSubview(finish_);
  // Separators sit 7 points below the first two fields, inside the 10-point gap; the last field
  // has none.
  view()->addSubview(makeSeparator({{10, bottomOf(txtOldPwd_) + 7}, {width - 20, 0.5}}));
  view()->addSubview(makeSeparator({{10, bottomOf(txtNewPwd1_) + 7}, {width - 20, 0.5}}));
}

void RVChangePwdController::initAll() {
  auto helper = RVInputHelper::sharedInputHelper();
  helper->setupInputHelperForView(view(), InputHelperDismissTypeTapGesture);
  helper->limitTextLength(kPasswordLengthLimit, *txtOldPwd_);
  helper->limitTextLength(kPasswordLengthLimit, *txtNewPwd1_);
  helper->limitTextLength(kPasswordLengthLimit, *txtNewPwd2_);
  // The finish button is handed to the input helper along with the view.
  helper->setSubmitControl(*view(), finish_);
}

void RVChangePwdController::uninitAll() { RVInputHelper::sharedInputHelper()->dismissInputHelper(); }

void RVChangePwdController::onBackPrev() { dismissViewController(true); }

void RVChangePwdController::onFinishSetting() { doRequestChangePassword(); }

void RVChangePwdController::doRequestChangePassword() {
  // A typo in one new field would otherwise set a password nobody knows.
  if (txtNewPwd1_->text().empty() || txtNewPwd1_->text() != txtNewPwd2_->text()) {
    showAlertWindow("提示", "请确认密码输入一致");
    return;
  }
  // The confirmation field's text is sent as the new password; the check above guarantees it
  // equals the first field.
  doHttpRequest(sharedController(), passwordHandler(), "/courierController/updatePwd",
                Value::dictionary({{"pwd", txtOldPwd_->text()}, {"newpwd", txtNewPwd2_->text()}}),
                Value::dictionary({{kUserdataMethod, "post"}, {kUserdataHudSucceed, ""}}));
}

void RVChangePwdController::onRequestChangePassword(http::NKHTTPRequest&, const Value&) {
  // The next start logs in with the stored credentials: keep them current.
  if (auto stored = RVStoredCredentials::load()) RVStoredCredentials::store(stored->username, txtNewPwd2_->text());
  // After a change the screen stays open with all three fields empty.
  txtNewPwd1_->setText("");
  txtNewPwd2_->setText("");
  txtOldPwd_->setText("");
}

}  // namespace courier::app
