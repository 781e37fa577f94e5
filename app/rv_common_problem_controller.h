// RVCommonProblemController ("常见问题"): a navigation bar with its title and
// back button; the screen is only that. Main thread only.
#pragma once

#include "app/rv_basic_controller.h"

namespace courier::app {

class RVCommonProblemController : public RVBasicController {
 public:
  void viewDidLoad() override;
  void onBackPrev() override;
};

}  // namespace courier::app
