// RVChangePwdController ("修改密码"): old password, new password and its
// confirmation. It sends only when both new fields are filled and equal; a
// successful change empties the fields, keeps the screen open and updates
// the stored credentials' password. Main thread only.
#pragma once

#include <memory>

#include "app/rv_basic_controller.h"

namespace courier::app {

class RVTextField;

class RVChangePwdController : public RVBasicController {
 public:
  void viewDidLoad() override;
  void initAll() override;
  void uninitAll() override;
  void onBackPrev() override;

  void onFinishSetting();
  void doRequestChangePassword();
  void onRequestChangePassword(http::NKHTTPRequest& request, const Value& data);

  const std::shared_ptr<RVTextField>& txtOldPwd() const { return txtOldPwd_; }
  const std::shared_ptr<RVTextField>& txtNewPwd1() const { return txtNewPwd1_; }
  const std::shared_ptr<RVTextField>& txtNewPwd2() const { return txtNewPwd2_; }
  const std::shared_ptr<platform::ui::Button>& finishButton() const { return finish_; }

 private:
  std::shared_ptr<RVTextField> txtOldPwd_;
  std::shared_ptr<RVTextField> txtNewPwd1_;
  std::shared_ptr<RVTextField> txtNewPwd2_;
  std::shared_ptr<platform::ui::Button> finish_;
};

}  // namespace courier::app
