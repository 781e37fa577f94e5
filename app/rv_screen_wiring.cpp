/*
 * Registers two static callbacks on RVCabinetController, so the cabinet screens open the scan and
 * map screens without including them.
 */
#include "app/rv_screen_wiring.h"

#include "app/rv_cabinet_controller.h"
#include "app/rv_main_tab_bar_controller.h"
#include "app/rv_map_controller.h"
#include "app/rv_sweep_controller.h"

namespace courier::app {

namespace ui = platform::ui;

void installCabinetScreenOpeners() {
  RVCabinetController::setSweepOpener([](RVBasicController& screen) {
    // Presented by the tab bar's presenter for that screen, not by the cabinet screen itself.
    RVMainTabBarController::presenterFor(screen)->presentViewController(
        ui::ViewController::create<RVSweepController>(), true);
  });
  RVCabinetController::setMapOpener([](RVCabinetController& screen, const std::string& position) {
    auto map = ui::ViewController::create<RVMapController>();
    std::weak_ptr<RVMapController> weak = map;
    // The position is set once the map is on screen.
    RVMainTabBarController::presenterFor(screen)->presentViewController(map, true, [weak, position] {
      if (auto shown = weak.lock()) shown->setCurrPosition(position);
    });
  });
}

}  // namespace courier::app
