// The courier application: runs AppDelegate on the display makeDisplay()
// picks. With a desktop session it shows a window until it is closed (or
// SIGINT/SIGTERM). Without one it runs headless: it lets start-up settle,
// writes the screen to the PNG named by COURIER_SNAPSHOT (default
// "courier-first-screen.png") and ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_delegate.h"
#include "app/platform_services.h"
#include "platform/base/bundle.h"
#include "platform/device/memory_warning.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/displays/accessibility_bus/accessibility_bus.h"
#include "platform/ui/displays/display_factory.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/displays/session_bus_autolaunch.h"
#include "platform/ui/displays/windowed_display.h"
#include "platform/ui/views/application.h"

namespace {

constexpr double kHeadlessSettleSeconds = 3.0;

}  // namespace

int main() {
  namespace ui = platform::ui;
  // Before any thread starts or anything touches D-Bus: a session without a
  // bus gets none from us.
  ui::refuseSessionBusAutolaunch();
  std::string why;
  auto display = ui::makeDisplay(ui::screenSizeForDeviceForm(), 2, &why);
  std::fprintf(stderr, "courier: %s\n", why.c_str());
  display->setDrawsStatusBar(true);
  platform::device::MemoryPressureMonitor::start();
  courier::app::installPlatformServices();

  auto& application = ui::Application::sharedApplication();
  auto delegate = std::make_shared<courier::app::AppDelegate>();
  application.setDelegate(delegate);
  delegate->applicationDidFinishLaunching();

  auto* headless = dynamic_cast<ui::HeadlessDisplay*>(display.get());
  if (!headless) {
    // In a desktop session, screen readers read the window.
    namespace a11y = ui::accessibility_bus;
    auto* windowed = dynamic_cast<ui::WindowedDisplay*>(display.get());
    if (windowed) {
      a11y::AccessibilityBus::setScreenGeometryProvider([windowed] {
        const auto origin = windowed->desktopOrigin();
        return a11y::ScreenGeometry{origin.x, origin.y, windowed->desktopPixelsPerPoint()};
      });
    }
    std::string a11yWhy;
    if (!a11y::AccessibilityBus::start(platform::base::Bundle::main().displayName(), &a11yWhy)) {
      std::fprintf(stderr, "courier: screen readers cannot reach the window: %s\n", a11yWhy.c_str());
    } else if (windowed) {
      // A screen reader's commands are keys it takes before the application.
      windowed->setKeyFilter([](const ui::DesktopKey& key) { return a11y::AccessibilityBus::keyEvent(key); });
    }
    const int status = application.run();
    a11y::AccessibilityBus::stop();
    return status;
  }

  // Let the automatic login and the first requests finish, then keep the
  // picture of what the application shows.
  platform::threads::RunLoop::main().runUntil([] { return false; }, kHeadlessSettleSeconds);
  headless->settle();
  const char* named = std::getenv("COURIER_SNAPSHOT");
  const std::string path = named && *named ? named : "courier-first-screen.png";
  const auto image = headless->snapshot();
  const bool written = image.writePNG(path);
  std::fprintf(stderr, "courier: %s %s\n", written ? "first screen written to" : "could not write", path.c_str());
  application.terminate();
  platform::device::MemoryPressureMonitor::stop();
  return written ? 0 : 1;
}
