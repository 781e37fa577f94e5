/*
 * Builds the start-up display: a windowed one unless COURIER_DISPLAY is exactly "headless" or the
 * window fails to open, else a headless one of the same size and scale, with the choice told
 * through `why`.
 */
#include "platform/ui/displays/display_factory.h"

#include <cstdlib>
#include <string_view>

#include "platform/device/device.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/displays/windowed_display.h"

namespace platform::ui {

graphics::Size screenSizeForDeviceForm() {
  const bool tablet = device::Device::current().userInterfaceIdiom() == device::UserInterfaceIdiom::Pad;
  return tablet ? graphics::Size{768, 1024} : graphics::Size{375, 667};
}

std::unique_ptr<Display> makeDisplay(graphics::Size size, double scale, std::string* why) {
  const char* choice = std::getenv("COURIER_DISPLAY");
  // Explains the headless choice when no window is tried; opening a window gets its address and
  // may write its own reason there.
  std::string reason = "COURIER_DISPLAY is \"headless\"";
  if (!choice || std::string_view(choice) != "headless") {
    if (auto windowed = WindowedDisplay::open(size, scale, &reason)) {
      if (why) *why = "windowed display";
      return windowed;
    }
  }
  if (why) *why = "headless display (" + reason + ")";
  return std::make_unique<HeadlessDisplay>(size, scale);
}

}  // namespace platform::ui
