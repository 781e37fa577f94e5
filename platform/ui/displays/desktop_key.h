// A key pressed or released in the application's window as the desktop's
// window system tells it, before the application acts on it: what desktop
// assistive technology (a screen reader's commands) matches against.
#pragma once

#include <cstdint>
#include <string>

namespace platform::ui {

struct DesktopKey {
  bool pressed = true;
  // The window system's code for the physical key (X11's key code).
  std::uint16_t keycode = 0;
  // The key's symbol as the modifiers held make it (an X11 keysym).
  std::uint32_t keysym = 0;
  // The modifiers held (X11's state mask).
  std::uint32_t modifiers = 0;
  // The character the key types when it types a visible one (or with
  // Control held), else the symbol's name ("Insert", "KP_Up", "Return").
  std::string name;
  // The text the key types; empty for keys that type none.
  std::string text;
  // The window system's time stamp, in milliseconds.
  std::uint32_t time = 0;
};

}  // namespace platform::ui
