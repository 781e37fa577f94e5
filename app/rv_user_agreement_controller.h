// RVUserAgreementController ("用户协议"): the operator's user-agreement page in a web view.
// The about screen presents it. Main thread only.
#pragma once

#include "app/rv_web_page_controller.h"

namespace courier::app {

inline constexpr const char* kUserAgreementPagePath = "/agreement.html";

class RVUserAgreementController : public RVWebPageController {
 public:
  RVUserAgreementController() : RVWebPageController("用户协议", kUserAgreementPagePath) {}
};

}  // namespace courier::app
