// web_page_viewer URL: shows one web page in the web view, in a window of
// the phone's size, until the window is closed (or SIGINT/SIGTERM). For
// people checking how a page lays out, draws and plays its pictures, and
// what a screen reader makes of it (the window is on the desktop's
// accessibility bus, as the application's are).
#include <cstdio>
#include <memory>

#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "platform/ui/displays/display_factory.h"
#include "platform/ui/displays/windowed_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"

int main(int argc, char** argv) {
  namespace ui = platform::ui;
  namespace a11y = ui::accessibility_bus;
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_page_viewer http://...\n");
    return 2;
  }
  std::string why;
  const platform::graphics::Size size{375, 667};
  auto display = ui::makeDisplay(size, 2, &why);
  std::fprintf(stderr, "web_page_viewer: %s\n", why.c_str());
  auto window = ui::View::create<ui::Window>();
  auto web = ui::View::create<ui::WebView>({{0, 0}, size});
  window->addSubview(web);
  window->makeKeyAndVisible();
  web->loadRequest(argv[1]);
  auto* windowed = dynamic_cast<ui::WindowedDisplay*>(display.get());
  if (!windowed) return ui::Application::sharedApplication().run();
  a11y::AccessibilityBus::setScreenGeometryProvider([windowed] {
    const auto origin = windowed->desktopOrigin();
    return a11y::ScreenGeometry{origin.x, origin.y, windowed->desktopPixelsPerPoint()};
  });
  if (a11y::AccessibilityBus::start("web_page_viewer", &why)) {
    windowed->setKeyFilter([](const ui::DesktopKey& key) { return a11y::AccessibilityBus::keyEvent(key); });
  } else {
    std::fprintf(stderr, "web_page_viewer: screen readers cannot reach the window: %s\n", why.c_str());
  }
  const int status = ui::Application::sharedApplication().run();
  a11y::AccessibilityBus::stop();
  return status;
}
