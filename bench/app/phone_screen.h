// A phone-sized window on the headless display with an empty root view
// controller, its fonts already loaded (the running application has long
// loaded them when a screen opens). Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace courier::bench {

struct PhoneScreen {
  PhoneScreen() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    display.settle();
    platform::graphics::Context warm({200, 40}, 2);
    platform::graphics::drawText(warm, "中文 Latin", platform::graphics::Point{0, 0},
                                 platform::graphics::Font::boldSystemFont(16), platform::graphics::kBlackColor);
  }
  platform::ui::HeadlessDisplay display{platform::graphics::Size{320, 568}, 2};
  std::shared_ptr<platform::ui::Window> window = platform::ui::View::create<platform::ui::Window>();
  std::shared_ptr<platform::ui::ViewController> root =
      platform::ui::ViewController::create<platform::ui::ViewController>();
};

}  // namespace courier::bench
