// A screen that closes is freed: nothing it hands out (buttons' blocks,
// table data sources, popovers, refresh blocks, timers, requests once
// answered) keeps it alive.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/rv_about_controller.h"
#include "app/rv_add_cabinet.h"
#include "app/rv_adv_co_controller.h"
#include "app/rv_cabinet_controller.h"
#include "app/rv_change_nickname_controller.h"
#include "app/rv_change_pwd_controller.h"
#include "app/rv_common_problem_controller.h"
#include "app/rv_drop_button.h"
#include "app/rv_feedback_controller.h"
#include "app/rv_mine_controller.h"
#include "app/rv_my_cabinet_controller.h"
#include "app/rv_my_datum_controller.h"
#include "app/rv_package_controller.h"
#include "app/rv_package_detail_contoller.h"
#include "app/rv_retrieve_pwd_controller.h"
#include "app/rv_sweep_controller.h"
#include "app/rv_user_agreement_controller.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/app/screen_driver.h"

namespace courier::app::testing {
namespace {

class ScreenReleaseTest : public LoggedInTest {};

struct ScreenCase {
  const char* name;
  std::function<std::shared_ptr<ui::ViewController>()> make;
  // Runs once the screen is on show: the paths that hand the screen out.
  std::function<void(ui::ViewController&)> use;
};

template <class T>
std::function<std::shared_ptr<ui::ViewController>()> maker() {
  return [] { return ui::ViewController::create<T>(); };
}

TEST_F(ScreenReleaseTest, ClosedScreensAreFreed) {
  const ScreenCase cases[] = {
      {"parcels", maker<RVPackageController>(),
       [this](ui::ViewController& screen) {
         auto& parcels = static_cast<RVPackageController&>(screen);
         tapView(*display_, parcels.dropBtn());  // the button's block opens the filter menu
         ASSERT_TRUE(parcels.popover());
         parcels.selectItem(1);
         // As a tap on a row does: the popover leaves the window, then tells its screen.
         auto popover = parcels.popover();
         popover->dismiss(false);
         parcels.closePopoverView(*popover);
       }},
      {"parcel detail",
       [] {
         auto detail = ui::ViewController::create<RVPackageDetailContoller>();
         detail->setPackageInfo(Value::dictionary({{"waybillNo", "W1"}, {"takeState", 0}, {"tel", "13900000000"}}));
         return detail;
       },
       [](ui::ViewController& screen) { static_cast<RVPackageDetailContoller&>(screen).resetResendTime(); }},
      {"cabinets", maker<RVCabinetController>(), {}},
      {"my cabinets", maker<RVMyCabinetController>(), {}},
      {"add cabinet", maker<RVAddCabinet>(), {}},
      {"mine", maker<RVMineController>(), {}},
      {"my datum", maker<RVMyDatumController>(), {}},
      {"about", maker<RVAboutController>(), {}},
      {"nickname", maker<RVChangeNicknameController>(), {}},
      {"password", maker<RVChangePwdController>(), {}},
      {"retrieve password", maker<RVRetrievePwdController>(), {}},
      {"feedback", maker<RVFeedbackController>(), {}},
      {"common problems", maker<RVCommonProblemController>(), {}},
      {"advice", maker<RVAdvCoController>(), {}},
      {"user agreement", maker<RVUserAgreementController>(), {}},
      {"scan", maker<RVSweepController>(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::weak_ptr<ui::ViewController> weak;
    {
      auto screen = c.make();
      weak = screen;
      root_->presentViewController(screen, false);
      display_->settle();
      if (c.use) c.use(*screen);
      display_->settle();
      root_->dismissViewController(false);
      display_->settle();
    }
    // Requests it sent hold it until they are answered.
    EXPECT_TRUE(runUntil([&] { return weak.expired(); })) << "still held after closing";
    for (const auto& alert : ui::AlertView::visibleAlertViews()) alert->dismissWithClickedButtonIndex(0, false);
  }
}

}  // namespace
}  // namespace courier::app::testing
