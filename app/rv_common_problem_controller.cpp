/*
 * Shows a "常见问题" screen with only a titled navigation bar; going back dismisses it with animation.
 */
#include "app/rv_common_problem_controller.h"

#include "app/rv_screen_kit.h"

namespace courier::app {

void RVCommonProblemController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("常见问题", backButtonOnly(*this));
}

void RVCommonProblemController::onBackPrev() { dismissViewController(true); }

}  // namespace courier::app
