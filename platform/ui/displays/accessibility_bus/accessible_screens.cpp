#include "platform/ui/displays/accessibility_bus/accessible_screens.h"

#include <vector>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/navigation_item.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

// The first navigation bar shown in `view`'s tree, breadth first (a
// screen's own bar lies near its top).
std::shared_ptr<NavigationBar> shownNavigationBar(const std::shared_ptr<View>& view) {
  std::vector<std::shared_ptr<View>> pending{view};
  for (std::size_t i = 0; i < pending.size(); ++i) {
    auto bar = std::dynamic_pointer_cast<NavigationBar>(pending[i]);
    if (bar && accessibleStates(*bar).showing) return bar;
    for (const auto& sub : pending[i]->subviews()) pending.push_back(sub);
  }
  return nullptr;
}

}  // namespace

FrontScreen frontScreen(const Window& window) {
  auto screen = window.rootViewController();
  if (!screen) return {};
  while (auto presented = screen->presentedViewController()) {
    // Until it is in place, the screen beneath stays the one in front.
    if (presented->isBeingPresented() || presented->isBeingDismissed()) return {screen, true};
    screen = presented;
  }
  return {screen, false};
}

std::string screenTitle(ViewController& screen) {
  if (auto* tabs = dynamic_cast<TabBarController*>(&screen)) {
    if (auto chosen = tabs->selectedViewController()) return screenTitle(*chosen);
  }
  if (screen.isViewLoaded()) {
    if (auto bar = shownNavigationBar(screen.view())) {
      if (auto item = bar->topItem()) {
        if (!item->title().empty()) return item->title();
        if (auto titleView = item->titleView()) {
          const std::string name = accessibleName(*titleView);
          if (!name.empty()) return name;
        }
      }
    }
  }
  return screen.title();
}

bool isNavigationTitle(const View& view) {
  auto bar = std::dynamic_pointer_cast<NavigationBar>(view.superview());
  if (!bar) return false;
  if (bar->titleLabel().get() == &view) return true;
  auto item = bar->topItem();
  return item && item->titleView().get() == &view;
}

}  // namespace platform::ui::accessibility_bus
