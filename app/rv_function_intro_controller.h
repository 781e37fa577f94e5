// RVFunctionIntroController ("功能介绍"): the operator's function-introduction page in a web view.
// The about screen presents it. Main thread only.
#pragma once

#include "app/rv_web_page_controller.h"

namespace courier::app {

inline constexpr const char* kFunctionIntroPagePath = "/introduce.html";

class RVFunctionIntroController : public RVWebPageController {
 public:
  RVFunctionIntroController() : RVWebPageController("功能介绍", kFunctionIntroPagePath) {}
};

}  // namespace courier::app
