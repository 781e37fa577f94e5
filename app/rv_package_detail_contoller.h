// RVPackageDetailContoller: one parcel (state band, details, recipient) and
// its one action, resending the recipient's pickup text message, after which
// the button counts down 60 seconds on a 1-second timer of the main run loop.
// The countdown runs out even when the screen is dismissed (the timer holds
// the screen weakly, so a screen gone before it ends just stops it).
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_basic_controller.h"
#include "app/rv_package_cell.h"

namespace platform::threads {
class Timer;
}

namespace courier::app {

inline constexpr const char* kSendPhoneMsgURI = "/courierController/courierSendPhoneMsg";
inline constexpr long kParcelSmsResendSeconds = 60;

class RVPackageDetailContoller : public RVBasicController {
 public:
  ~RVPackageDetailContoller() override;
  const Value& packageInfo() const { return packageInfo_; }
  void setPackageInfo(Value info) { packageInfo_ = std::move(info); }

  void viewDidLoad() override;
  void initAll() override;
  void onBackPrev() override;
  void onSendMsg();
  void doRequestSendSMS();
  void onRequestSendSMS(http::NKHTTPRequest& request, const Value& data);
  void resetResendTime();
  void timerFired();
  void changeSendButtonEnable(bool enable);

  long timeCount() const { return timeCount_; }
  const std::shared_ptr<platform::ui::Button>& resendBtn() const { return resendBtn_; }
  const std::shared_ptr<platform::ui::Label>& lblState() const { return lblState_; }
  const std::shared_ptr<platform::ui::Label>& telphone() const { return telphone_; }
  const std::shared_ptr<platform::ui::ImageView>& imgStateFlag() const { return imgStateFlag_; }
  const RVParcelPanel& panel() const { return panel_; }
  const std::shared_ptr<platform::ui::View>& details() const { return details_; }

 private:
  Value packageInfo_;
  long timeCount_ = 0;
  std::shared_ptr<platform::ui::ImageView> imgStateFlag_;
  std::shared_ptr<platform::ui::Label> lblState_;
  RVParcelPanel panel_;
  std::shared_ptr<platform::ui::View> details_;
  std::shared_ptr<platform::ui::Label> telphone_;
  std::shared_ptr<platform::ui::Button> resendBtn_;
  std::shared_ptr<platform::threads::Timer> timer_;
};

}  // namespace courier::app
