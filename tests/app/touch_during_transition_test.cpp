// Taps while a screen slides, as a courier's quick finger lands them: on a
// spot the sliding screen covers, on one it has left open, and a second tap
// on Back. Whatever the moment, the screen the transition leads to is in
// front afterwards and nothing under a sliding screen was pressed: not the
// quit row of 我的 (whose exit is a stand-in here), not a row that opens a
// screen.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/rv_about_controller.h"
#include "app/rv_function_intro_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_map_controller.h"
#include "app/rv_mine_controller.h"
#include "app/rv_stored_credentials.h"
#include "platform/threads/clock.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controls/table_view_cell.h"
#include "tests/app/logged_in_fixture.h"
#include "tests/app/screen_driver.h"

namespace courier::app::testing {
namespace {

using ui::IndexPath;

enum class Front { Mine, Cabinets, About, FunctionIntro, Map };

enum class Spot {
  QuitRow,         // 我的's 退出蓝驿 row
  AgreementRow,    // 关于蓝驿's 用户协议 row
  UncoveredPart,   // where the sliding screen is not drawn at that moment
  BackButton,      // a second tap on Back
};

enum class Transition { PresentAbout, DismissAbout, DismissFunctionIntro, ChangeTab };

struct TransitionCase {
  const char* name;
  Transition transition;
  Spot spot;
  Front front;  // in front once everything is still
};

const TransitionCase kCases[] = {
    {"present 关于蓝驿, tap on 退出蓝驿", Transition::PresentAbout, Spot::QuitRow, Front::About},
    {"present 关于蓝驿, tap where 我的 still shows", Transition::PresentAbout, Spot::UncoveredPart, Front::About},
    {"dismiss 关于蓝驿, tap under 用户协议 (退出蓝驿 beneath)", Transition::DismissAbout, Spot::QuitRow, Front::Mine},
    {"dismiss 关于蓝驿, tap where 我的 shows again", Transition::DismissAbout, Spot::UncoveredPart, Front::Mine},
    {"dismiss 功能介绍, tap on its page (用户协议 beneath)", Transition::DismissFunctionIntro, Spot::AgreementRow,
     Front::About},
    {"dismiss 功能介绍, tap where 关于蓝驿 shows again", Transition::DismissFunctionIntro, Spot::UncoveredPart,
     Front::About},
    {"dismiss 功能介绍, double tap on Back", Transition::DismissFunctionIntro, Spot::BackButton, Front::About},
    // A tab change does not slide: the tap goes to the cabinets tab at once,
    // whose row there opens its cabinet's map.
    {"change to the cabinets tab, tap where 退出蓝驿 was", Transition::ChangeTab, Spot::QuitRow, Front::Map},
};

// Seconds after the tap that starts the transition (a slide lasts 0.3 s).
constexpr double kMoments[] = {0, 0.05, 0.15, 0.283};

constexpr g::Point kBackButton{20, 42};

class TouchDuringTransitionTest : public LoggedInTest {
 protected:
  void SetUp() override {
    LoggedInTest::SetUp();
    main_ = presentFreshMain(2);
    RVMineController::setProcessExitForTesting([this](int) { ++exits_; });
    clock_.emplace();
  }
  void TearDown() override {
    clock_.reset();
    RVMineController::setProcessExitForTesting({});
    LoggedInTest::TearDown();
    RVMainTabBarController::resetMainForTesting();
  }

  // Frame by frame, as the display shows them.
  void slide(double seconds) { display_->step(seconds, 1.0 / 60); }

  // Back to 我的 with nothing presented, the credentials stored.
  void startOver() {
    slide(1.0);  // whatever still slides ends first
    if (main_->presentedViewController()) main_->dismissViewController(false);
    main_->setSelectIdx(2);
    slide(0.1);
    hud()->forceCleanup();
    RVStoredCredentials::store("13800138000", "123456");
    exits_ = 0;
  }

  g::Point rowCentre(ui::TableView& table, IndexPath path) {
    auto cell = table.cellForRowAtIndexPath(path);
    EXPECT_TRUE(cell);
    return cell ? centreOf(cell) : g::Point{};
  }

  Front front() {
    auto top = main_->presentedViewController();
    if (!top) return main_->tabC()->selectedIndex() == 0 ? Front::Cabinets : Front::Mine;
    if (top->presentedViewController()) {
      return std::dynamic_pointer_cast<RVFunctionIntroController>(top->presentedViewController()) ? Front::FunctionIntro
                                                                                                   : Front::About;
    }
    if (std::dynamic_pointer_cast<RVMapController>(top)) return Front::Map;
    return std::dynamic_pointer_cast<RVAboutController>(top) ? Front::About : Front::FunctionIntro;
  }

  std::shared_ptr<RVMainTabBarController> main_;
  std::optional<platform::threads::ScopedTestClock> clock_;
  int exits_ = 0;
};

TEST_F(TouchDuringTransitionTest, TheScreenTheTransitionLeadsToIsInFrontAndNothingUnderASlidingScreenIsPressed) {
  for (const auto& c : kCases) {
    for (const double moment : kMoments) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(moment * 1000)) + " ms");
      startOver();
      const g::Point quitRow = rowCentre(*main_->mine()->mainTable(), IndexPath::indexPathForRow(0, 2));
      const g::Point aboutRow = rowCentre(*main_->mine()->mainTable(), IndexPath::indexPathForRow(2, 1));
      std::shared_ptr<RVAboutController> about;
      if (c.transition == Transition::DismissAbout || c.transition == Transition::DismissFunctionIntro) {
        about = ui::ViewController::create<RVAboutController>();
        main_->presentViewController(about, false);
        display_->settle();
      }
      std::optional<g::Point> agreementRow;
      if (about) agreementRow = rowCentre(*about->tableAbout(), IndexPath::indexPathForRow(2, 0));
      std::shared_ptr<ui::ViewController> sliding;
      if (c.transition == Transition::DismissFunctionIntro) {
        sliding = ui::ViewController::create<RVFunctionIntroController>();
        about->presentViewController(sliding, false);
        display_->settle();
      }

      // The transition starts from a tap, as the courier starts it.
      switch (c.transition) {
        case Transition::PresentAbout:
          display_->tap(aboutRow);
          sliding = main_->presentedViewController();
          ASSERT_TRUE(std::dynamic_pointer_cast<RVAboutController>(sliding)) << "the row opens 关于蓝驿";
          break;
        case Transition::DismissAbout:
          sliding = about;
          [[fallthrough]];
        case Transition::DismissFunctionIntro:
          display_->tap(kBackButton);
          ASSERT_TRUE(sliding->isBeingDismissed()) << "Back starts the slide-out";
          break;
        case Transition::ChangeTab:
          display_->tap(centreOf(main_->tabC()->tabBar()->subviews().front()));
          ASSERT_EQ(main_->tabC()->selectedIndex(), 0u);
          break;
      }
      if (moment > 0) slide(moment);

      std::optional<g::Point> spot;
      switch (c.spot) {
        case Spot::QuitRow: spot = quitRow; break;
        case Spot::AgreementRow: spot = agreementRow; break;
        case Spot::BackButton: spot = kBackButton; break;
        case Spot::UncoveredPart: {
          // Between the navigation bar and the sliding screen's drawn top.
          const double top = sliding->view()->layer()->presentationLayer()->frame().origin.y;
          if (top > 120) spot = g::Point{160, (64 + top) / 2};
          break;
        }
      }
      if (!spot) continue;  // nothing uncovered yet at this moment
      display_->tap(*spot);
      slide(1.0);

      EXPECT_EQ(front(), c.front);
      EXPECT_EQ(exits_, 0) << "退出蓝驿 was pressed";
      EXPECT_TRUE(RVStoredCredentials::load()) << "the login was forgotten";
      if (about && c.front == Front::About) {
        EXPECT_FALSE(about->presentedViewController());
      }
    }
  }
}

}  // namespace
}  // namespace courier::app::testing
