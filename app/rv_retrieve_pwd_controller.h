// RVRetrievePwdController ("找回登录密码"): takes the courier's mobile number,
// has the service text him a verification code (with a 30-second resend
// countdown) and check the code he types, then opens RVSetPwdController.
// The login screen presents it. Main thread only.
#pragma once

#include <memory>

#include "app/rv_basic_controller.h"
#include "platform/threads/timer.h"
#include "platform/ui/controls/text_field.h"

namespace platform::ui {
class Button;
}  // namespace platform::ui

namespace courier::app {

class RVTextField;

// Seconds before a new code may be asked for.
inline constexpr int kCodeResendSeconds = 30;

class RVRetrievePwdController : public RVBasicController, public platform::ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;

  void onSendSMS();
  void doRequestFindPasswordVerifyCode();
  void onRequestFindPasswordVerifyCode(http::NKHTTPRequest& request, const Value& data);
  void resetResendTime();
  void timerFired(platform::threads::Timer& timer);
  void onNextStep();
  void doRequestCheckPasswordVerifyCode();
  void onRequestCheckPasswordVerifyCode(http::NKHTTPRequest& request, const Value& data);

  bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& textField, platform::ui::TextRange range,
                                              const std::string& replacement) override;

  const std::shared_ptr<RVTextField>& telephone() const { return telephone_; }
  const std::shared_ptr<RVTextField>& verifyCode() const { return verifyCode_; }
  const std::shared_ptr<platform::ui::Button>& nextStep() const { return nextStep_; }
  const std::shared_ptr<platform::ui::Button>& forgetPwd() const { return forgetPwd_; }
  int timeCount() const { return timeCount_; }

 private:
  void limitFields();

  std::shared_ptr<RVTextField> telephone_;
  std::shared_ptr<RVTextField> verifyCode_;
  std::shared_ptr<platform::ui::Button> nextStep_;
  std::shared_ptr<platform::ui::Button> forgetPwd_;
  int timeCount_ = 0;
};

// RVSetPwdController ("重新设置密码"): the new password twice; sends it with
// the number and the verified code, and on success closes itself and the
// retrieve screen below it. Main thread only.
class RVSetPwdController : public RVBasicController, public platform::ui::TextFieldDelegate {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;

  void onFinishSetting();
  void doReqeustFinishSet();
  void onReqeustFinishSet(http::NKHTTPRequest& request, const Value& data);

  bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& textField, platform::ui::TextRange range,
                                              const std::string& replacement) override;

  const std::string& tel() const { return tel_; }
  void setTel(std::string tel) { tel_ = std::move(tel); }
  const std::string& code() const { return code_; }
  void setCode(std::string code) { code_ = std::move(code); }

  const std::shared_ptr<RVTextField>& password1() const { return password1_; }
  const std::shared_ptr<RVTextField>& password2() const { return password2_; }
  const std::shared_ptr<platform::ui::Button>& nextStep() const { return nextStep_; }

 private:
  std::shared_ptr<RVTextField> password1_;
  std::shared_ptr<RVTextField> password2_;
  std::shared_ptr<platform::ui::Button> nextStep_;
  std::string tel_;
  std::string code_;
};

}  // namespace courier::app
