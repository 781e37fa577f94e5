#pragma once

// A plain screen controller that allows every interface orientation: the
// base of the engine's authentication dialog. Main thread only.

#include "platform/ui/views/view_controller.h"

namespace courier::http {

class NKAutorotatingViewController : public platform::ui::ViewController {
 public:
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation /*orientation*/) const override {
    return true;
  }
  platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::ui::kInterfaceOrientationMaskAll;
  }
};

}  // namespace courier::http
