#include "app/rv_common_problem_controller.h"

#include "platform/ui/button.h"

namespace courier::app {

void RVCommonProblemController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("常见问题", [this](int index) -> std::shared_ptr<View> {
    return index == 0 ? addBackButton() : nullptr;
  });
}

void RVCommonProblemController::onBackPrev() { dismissViewController(true); }

}  // namespace courier::app
