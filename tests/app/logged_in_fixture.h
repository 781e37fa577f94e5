#pragma once

// Screens that need a session: a recording root screen that has logged in
// as the seeded courier 13800138000, its HUD gone, the log counted from
// there.

#include <memory>

#include "app/rv_main_tab_bar_controller.h"
#include "platform/ui/controllers/alert_view.h"

#include "tests/app/app_fixture.h"
#include "tests/app/test_screens.h"

namespace courier::app::testing {

class LoggedInTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    root_ = ui::ViewController::create<RecordingScreen>();
    showRoot(root_);
    root_->doRequestLoginInScene("13800138000", "123456");
    ASSERT_TRUE(runUntil([&] { return root_->runningRequests().empty(); }));
    ASSERT_TRUE(cyHttp::sessionToken().has_value());
    ASSERT_TRUE(runUntil([&] { return !hud()->isVisible(); }));
    // The HUD's window would otherwise still take the taps.
    hud()->forceCleanup();
    display_->settle();
    logStart_ = peer_->logSize();
  }

  void TearDown() override {
    for (const auto& alert : ui::AlertView::visibleAlertViews()) alert->dismissWithClickedButtonIndex(0, false);
    AppTest::TearDown();
  }

  // Presents `screen` from the root without animation.
  template <class T>
  std::shared_ptr<T> present() {
    auto screen = ui::ViewController::create<T>();
    root_->presentViewController(screen, false);
    display_->settle();
    return screen;
  }

  // A main tab bar made afresh, on tab `index`, presented from the root
  // without animation.
  std::shared_ptr<RVMainTabBarController> presentFreshMain(long index) {
    RVMainTabBarController::resetMainForTesting();
    auto main = RVMainTabBarController::getMain();
    (void)main->view();
    main->setSelectIdx(index);
    root_->presentViewController(main, false);
    display_->settle();
    return main;
  }

  std::shared_ptr<RecordingScreen> root_;
};

}  // namespace courier::app::testing
