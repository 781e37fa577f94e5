#include "platform/ui/displays/accessibility_bus/accessible_screens.h"

#include <vector>

#include "platform/ui/content_views/label.h"
#include "platform/ui/controllers/navigation_bar.h"
#include "platform/ui/controllers/navigation_item.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/views/tab_bar_item.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace g = platform::graphics;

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

// A screen whose view lies straight on the window over the root's, shown
// and covering the whole window (a guide laid over the first screen).
std::shared_ptr<ViewController> screenLaidOver(const Window& window, ViewController& root) {
  const auto& views = window.subviews();
  for (auto view = views.rbegin(); view != views.rend(); ++view) {
    if (root.isViewLoaded() && *view == root.view()) return nullptr;
    auto controller = (*view)->viewController();
    if (!controller || (*view)->isHidden() || (*view)->alpha() < 0.01) continue;
    if (g::contains((*view)->frame(), window.bounds())) return controller;
  }
  return nullptr;
}

std::string tabTitle(ViewController& screen) {
  auto item = screen.tabBarItem();
  if (!item) return {};
  return item->accessibilityLabel().empty() ? item->title() : item->accessibilityLabel();
}

}  // namespace

FrontScreen frontScreen(const Window& window) {
  auto screen = window.rootViewController();
  if (!screen) return {};
  if (!screen->presentedViewController()) {
    if (auto laid = screenLaidOver(window, *screen)) return {laid, false};
  }
  while (auto presented = screen->presentedViewController()) {
    // Until it is in place, the screen beneath stays the one in front.
    if (presented->isBeingPresented() || presented->isBeingDismissed()) return {screen, true};
    screen = presented;
  }
  return {screen, false};
}

std::string screenTitle(ViewController& screen) {
  if (auto* tabs = dynamic_cast<TabBarController*>(&screen)) {
    auto chosen = tabs->selectedViewController();
    if (!chosen) return screen.title();
    // A tab's screen without a title of its own reads as its tab.
    std::string title = screenTitle(*chosen);
    if (title.empty()) title = tabTitle(*chosen);
    return title;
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
  if (!screen.title().empty()) return screen.title();
  // A screen that holds the tabs, untitled itself, reads as the tab chosen.
  for (const auto& child : screen.childViewControllers()) {
    if (!dynamic_cast<TabBarController*>(child.get())) continue;
    if (std::string title = screenTitle(*child); !title.empty()) return title;
  }
  return {};
}

bool isNavigationTitle(const View& view) {
  auto bar = std::dynamic_pointer_cast<NavigationBar>(view.superview());
  if (!bar) return false;
  if (bar->titleLabel().get() == &view) return true;
  auto item = bar->topItem();
  return item && item->titleView().get() == &view;
}

}  // namespace platform::ui::accessibility_bus
