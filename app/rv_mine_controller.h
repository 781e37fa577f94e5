// RVMineController: the mine tab of the main tab bar. For now only its
// navigation bar titled "我的"; its rows come with the profile screens.
// Main thread only.
#pragma once

#include "app/rv_basic_controller.h"

namespace courier::app {

class RVMineController : public RVBasicController {
 public:
  void viewDidLoad() override;
};

}  // namespace courier::app
