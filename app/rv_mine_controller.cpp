#include "app/rv_mine_controller.h"

namespace courier::app {

void RVMineController::viewDidLoad() {
  RVBasicController::viewDidLoad();
  createNavWithTitle("我的", [](int) { return std::shared_ptr<View>(); });
}

}  // namespace courier::app
