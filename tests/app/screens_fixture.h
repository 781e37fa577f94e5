#pragma once

// Screens after login: logs in through the login screen against the stand-in
// and waits for the main tab bar, which each test makes afresh.

#include <memory>
#include <string>

#include "app/rv_login_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_records.h"
#include "app/rv_stored_credentials.h"
#include "platform/ui/controls/button.h"
#include "tests/app/app_fixture.h"

namespace courier::app::testing {

class ScreensTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RVMainTabBarController::resetMainForTesting();
    RVBasicController::setMainScreenProvider([] { return RVMainTabBarController::getMain(); });
  }
  void TearDown() override {
    // Nothing is dismissed: a login screen shown again would log in by
    // itself and land in the next test.
    RVStoredCredentials::remove();
    login_.reset();
    RVMainTabBarController::resetMainForTesting();
    AppTest::TearDown();
  }

  // Logs in as the seeded courier and returns the main tab bar on screen.
  std::shared_ptr<RVMainTabBarController> loginToMain() {
    RVStoredCredentials::remove();  // one login only: no automatic one as well
    login_ = std::dynamic_pointer_cast<RVLoginController>(RVBasicController::EnterView());
    showRoot(login_);
    login_->doRequestLoginInScene(std::string("13800138000"), std::string("123456"));
    auto main = RVMainTabBarController::getMain();
    EXPECT_TRUE(runUntil([&] { return login_->presentedViewController() == main; }));
    waitForHudGone();
    return main;
  }

  // The HUD's window takes touches until it has faded out.
  void waitForHudGone() {
    EXPECT_TRUE(runUntil([] { return ui::Application::sharedApplication().visibleWindows().size() <= 1; }));
    display_->settle();
  }

  g::Point centre(const std::shared_ptr<ui::View>& v) { return v->convertPointTo(g::center(v->bounds()), nullptr); }
  // The centre of tab `index` of the bar.
  g::Point tabPoint(int index) {
    const g::Size size = display_->size();
    return {size.width / 6 * (2 * index + 1), size.height - 20};
  }

  std::shared_ptr<RVLoginController> login_;
};

}  // namespace courier::app::testing
