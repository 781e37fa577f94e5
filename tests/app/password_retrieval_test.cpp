// Password retrieval from the login screen, against the stand-in service.
#include <gtest/gtest.h>

#include "app/rv_login_controller.h"
#include "app/rv_retrieve_pwd_controller.h"
#include "app/rv_text_field.h"
#include "platform/threads/clock.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "tests/app/app_fixture.h"
#include "tests/app/screen_driver.h"
#include "tests/app/test_screens.h"

namespace courier::app::testing {
namespace {

// Fixture whose tests start on the login screen. login_ keeps the root controller after
// openRetrieve returns, so later steps can check what it presents or dismisses.
class PasswordRetrievalTest : public AppTest {
 protected:
  // The login screen as root with the retrieve screen presented from its link.
  std::shared_ptr<RVRetrievePwdController> openRetrieve() {
    // EnterView yields the entry controller through a base pointer. The cast is empty unless that
    // controller is the login screen.
    login_ = std::dynamic_pointer_cast<RVLoginController>(RVBasicController::EnterView());
    showRoot(login_);
    tapView(*display_, login_->retrieveButton());
    // The retrieve screen is presented on the event loop after the tap, so the test waits for it
    // instead of reading presentedViewController at once.
    EXPECT_TRUE(runUntil([&] { return login_->presentedViewController() != nullptr; }));
    auto retrieve = std::dynamic_pointer_cast<RVRetrievePwdController>(login_->presentedViewController());
    EXPECT_TRUE(retrieve);
    // Settling lets the presentation finish, so later taps land on laid-out views.
    display_->settle();
    return retrieve;
  }
  std::shared_ptr<RVLoginController> login_;
};

// Walks the whole retrieval. It requests a code, checks it, which opens the set-password screen,
// and sets the new password. It then logs in with the new password and finally restores the seed
// password.
TEST_F(PasswordRetrievalTest, CodeCheckAndNewPasswordCloseBothScreens) {
  auto retrieve = openRetrieve();
  ASSERT_TRUE(retrieve);
  EXPECT_EQ(retrieve->navLabel()->text(), "找回登录密码");
  // nextStep stays disabled until both the phone and code fields hold text.
  EXPECT_FALSE(retrieve->nextStep()->isEnabled());

  // A 10-digit number sends nothing from either button.
  typeInto(*display_, retrieve->telephone(), "1380013800");
  typeInto(*display_, retrieve->verifyCode(), "246810");
  EXPECT_TRUE(retrieve->nextStep()->isEnabled()) << "both fields hold text";
  tapView(*display_, retrieve->forgetPwd());
  tapView(*display_, retrieve->nextStep());
  drainMain(0.3);
  // Nothing is logged after 0.3 seconds of main-loop time, so neither button sent a request for
  // the ten-digit number.
  EXPECT_TRUE(requests().empty());

  // Typing appends, so "1380013800" plus "0" gives the eleven-digit "13800138000" checked next.
  typeInto(*display_, retrieve->telephone(), "0");
  ASSERT_EQ(retrieve->telephone()->text(), "13800138000");
  tapView(*display_, retrieve->forgetPwd());
  ASSERT_TRUE(waitForRequests("/user/sendCodeComm/13800138000", 1));
  // Waiting for timeCount to reach kCodeResendSeconds also waits until the code request has been
  // handled.
  ASSERT_TRUE(runUntil([&] { return retrieve->timeCount() == kCodeResendSeconds; }));
  display_->writeSnapshot("retrieve_password");
  ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));

  // The action is called directly. The check request carries phone and code in its path.
  retrieve->onNextStep();
  ASSERT_TRUE(waitForRequests("/user/checkCode/13800138000/246810", 1));
  ASSERT_TRUE(runUntil([&] { return retrieve->presentedViewController() != nullptr; }));
  auto set = std::dynamic_pointer_cast<RVSetPwdController>(retrieve->presentedViewController());
  ASSERT_TRUE(set);
  // The set-password screen receives the phone and code from the retrieve screen and posts them
  // with the new password.
  EXPECT_EQ(set->tel(), "13800138000");
  EXPECT_EQ(set->code(), "246810");
  display_->settle();

  // Unequal passwords, or an empty first one, alert and send nothing.
  const auto sendSet = [&](const std::string& first, const std::string& second) {
    set->password1()->setText(first);
    set->password2()->setText(second);
    // onFinishSetting is called directly, so each attempt exercises the field check and the
    // request, not the button.
    set->onFinishSetting();
    display_->settle();
  };
  sendSet("abcdef", "abcdeg");
  EXPECT_EQ(takeAlerts(), std::vector<std::string>{"请确认密码输入一致"});
  // An empty first field is refused with the same alert even though the second field holds text.
  sendSet("", "abcdef");
  EXPECT_EQ(takeAlerts(), std::vector<std::string>{"请确认密码输入一致"});
  drainMain(0.2);
  EXPECT_TRUE(requestsTo("/courierController/find").empty());

  sendSet("newpass1", "newpass1");
  ASSERT_TRUE(waitForRequests("/courierController/find", 1));
  // Each logged request is a Value whose "form" holds the posted pairs, and pairValue picks one by
  // name.
  const Value sent = requestsTo("/courierController/find")[0];
  EXPECT_EQ(pairValue(sent["form"], "phone").stringValue(), "13800138000");
  EXPECT_EQ(pairValue(sent["form"], "code").stringValue(), "246810");
  EXPECT_EQ(pairValue(sent["form"], "newpwd").stringValue(), "newpass1");
  // The set screen is presented from the retrieve screen, so the login screen presenting nothing
  // means both have closed.
  ASSERT_TRUE(runUntil([&] { return login_->presentedViewController() == nullptr; }))
      << "both retrieval screens close together";

  // The service took the new password; then the seed password goes back for
  // the other tests of this binary.
  RVBasicController::setMainScreenProvider([] { return ui::ViewController::create<MainStandIn>(); });
  login_->telephone()->setText("13800138000");
  login_->password()->setText("newpass1");
  // Logging in with "newpass1" shows the service stored it. The provider set above decides which
  // screen appears after login.
  login_->onLoginOfPwd();
  ASSERT_TRUE(runUntil([&] { return login_->presentedViewController() != nullptr; }));
  auto probe = ui::ViewController::create<RecordingScreen>();
  // The probe is presented over the screen shown after login, and its get calls run from there.
  login_->presentedViewController()->presentViewController(probe, false);
  probe->get("/user/sendCodeComm", Value::array({"13800138000"}));
  ASSERT_TRUE(runUntil([&] { return probe->replies.size() == 1; }));
  // Posts "123456" through the same find endpoint with the code used above, so later tests in this
  // binary can log in with the seed password.
  probe->get("/courierController/find",
             Value::dictionary({{"phone", "13800138000"}, {"code", "246810"}, {"newpwd", "123456"}}),
             Value::dictionary({{"method", "post"}}));
  // Waiting for the second reply keeps the test alive until the restore has been answered.
  ASSERT_TRUE(runUntil([&] { return probe->replies.size() == 2; }));
}

// Steps the resend countdown by hand on a test clock, one second per advance.
TEST_F(PasswordRetrievalTest, ResendCountdownRunsThirtySecondsOnTheClock) {
  auto retrieve = openRetrieve();
  ASSERT_TRUE(retrieve);
  typeInto(*display_, retrieve->telephone(), "13800138000");
  // A tap while the button is still moving could miss it once the clock is frozen.
  waitUntilStill(retrieve->forgetPwd());  // before the clock stops what moves on it
  // The test clock replaces the time source while it is in scope, and clock-> advances it.
  platform::threads::ScopedTestClock clock;
  tapView(*display_, retrieve->forgetPwd());
  ASSERT_TRUE(runUntil([&] { return retrieve->timeCount() == kCodeResendSeconds; }));
  // The title shows the remaining seconds, starting at 30.
  EXPECT_EQ(retrieve->forgetPwd()->currentTitle(), "30");
  const std::string told = platform::ui::accessibility_bus::accessibleName(*retrieve->forgetPwd());
  // The accessible name is set once when the countdown starts. The next check shows that it is not
  // rewritten on each tick.
  EXPECT_EQ(told, "验证码已发送，30秒后可重新发送");
  clock->advance(1.0);
  display_->settle();
  EXPECT_EQ(retrieve->forgetPwd()->currentTitle(), "29");
  EXPECT_EQ(platform::ui::accessibility_bus::accessibleName(*retrieve->forgetPwd()), told)
      << "a screen reader is not told the count every second";
  // The button does nothing during the countdown (the HUD stays up on the
  // test clock, so the action is called directly).
  retrieve->onSendSMS();
  // After the first advance the title reads "29". 28 more seconds give 30 − 1 − 28 = 1, the value
  // checked next.
  for (int i = 0; i < 28; ++i) {
    clock->advance(1.0);
    display_->settle();
  }
  EXPECT_EQ(retrieve->forgetPwd()->currentTitle(), "1");
  clock->advance(1.0);
  display_->settle();
  // The thirtieth second brings timeCount to 0 and restores both the title and the accessible
  // name.
  EXPECT_EQ(retrieve->timeCount(), 0);
  EXPECT_EQ(retrieve->forgetPwd()->currentTitle(), "发送短信验证码");
  EXPECT_EQ(platform::ui::accessibility_bus::accessibleName(*retrieve->forgetPwd()), "发送短信验证码");
  // Exactly one request so far shows that the onSendSMS call during the countdown sent nothing.
  EXPECT_EQ(requestsTo("/user/sendCodeComm/13800138000").size(), 1u);
  retrieve->onSendSMS();
  EXPECT_TRUE(waitForRequests("/user/sendCodeComm/13800138000", 2)) << "sends again after the countdown";
  ASSERT_TRUE(runUntil([&] { return retrieve->timeCount() == kCodeResendSeconds; }));
  // Closing the screen mid-countdown: the countdown still runs out.
  std::weak_ptr<RVRetrievePwdController> weak = retrieve;
  // After onBackPrev and the reset below, the test no longer holds the controller. Only weak still
  // points at it.
  retrieve->onBackPrev();
  retrieve.reset();
  // 31 one-second steps cover the full countdown plus one more tick after it ends.
  for (int i = 0; i < 31; ++i) {
    clock->advance(1.0);
    display_->settle();
  }
  // Cancels the HUD's pending hide timer, which is still scheduled on the test clock when the
  // clock goes out of scope.
  hud()->killDismissDelayTimer();
}

}  // namespace
}  // namespace courier::app::testing
