// Chooses the display at start-up: the windowed display when a desktop
// session is present (X11 or Wayland) and can be opened, the headless one
// otherwise or when COURIER_DISPLAY is "headless". Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/displays/display.h"

namespace platform::ui {

// The screen of the device's form (Device::userInterfaceIdiom()), in
// points, portrait: a phone's 375 x 667, a tablet's 768 x 1024.
graphics::Size screenSizeForDeviceForm();

// `why`, when given, receives one line saying which display was chosen and,
// for the headless one, why no window could be opened.
std::unique_ptr<Display> makeDisplay(graphics::Size size = {375, 667}, double scale = 2,
                                     std::string* why = nullptr);

}  // namespace platform::ui
