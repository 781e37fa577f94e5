// The application on the desktop's accessibility bus (AT-SPI): its windows
// and views become accessible objects that screen readers such as Orca read
// and act on, and the accessibility notifications the views post (screen
// changed, layout changed, announcements) and focus changes reach them.
//
// Over ATK and its bridge; GLib's main context runs in the main run loop, so
// every question from the bus is answered on the main thread. Nothing is
// worked out for a view until assistive technology asks for it, and the
// bridge sends no event that nobody listens to. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/displays/desktop_key.h"

namespace platform::ui::accessibility_bus {

// Where the views' screen points lie on the desktop, for the extents told
// to assistive technology: the window's top left in desktop pixels and the
// pixels per point.
struct ScreenGeometry {
  double originX = 0;
  double originY = 0;
  double pixelsPerPoint = 1;
};

class AccessibilityBus {
 public:
  // Registers the application under `applicationName` with the bus the
  // session names (AT_SPI_BUS_ADDRESS, else the session bus's
  // org.a11y.Bus). Again while running: true. False, with `why`, when there
  // is no such bus or the bridge cannot start; NO_AT_BRIDGE=1 also says no.
  static bool start(const std::string& applicationName, std::string* why = nullptr);
  // Leaves the bus and drops every accessible object.
  static void stop();
  static bool isRunning();

  // Asked whenever extents are asked for (the window may have moved). Without
  // one, points are pixels and the window's top left is the desktop's.
  static void setScreenGeometryProvider(std::function<ScreenGeometry()> provider);

  // Tells the bus at once what changed in the view tree (windows shown,
  // hidden or made key; children added or removed where assistive
  // technology has looked). Also done on every notification, focus change
  // and twice a second while running.
  static void refresh();

  // Shows a key pressed or released in the window to assistive technology
  // before the application acts on it (a screen reader's commands): true
  // when it took the key, which the application then leaves alone. False
  // while not running.
  static bool keyEvent(const DesktopKey& key);
};

ScreenGeometry screenGeometry();

}  // namespace platform::ui::accessibility_bus
