#pragma once

// What the windowed-display tests ask of the X server directly, through a
// connection of their own: where a window is, its pixels, and the close
// request a window manager would send. Kept apart from the tests because
// the X11 headers' macros clash with ordinary C++ names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace courier::testing {

struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, row by row
};

// Top-left corner of `window` on the root window.
std::optional<std::pair<int, int>> x11WindowOrigin(const std::string& display, unsigned long window);
std::optional<WindowPixels> x11CaptureWindow(const std::string& display, unsigned long window);
// Sends WM_DELETE_WINDOW, as a window manager does when the user closes it.
bool x11RequestClose(const std::string& display, unsigned long window);

}  // namespace courier::testing
