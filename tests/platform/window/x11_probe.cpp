/*
 * Each function opens its own X connection to the named display, asks the server one thing about a
 * window, and lets the Connection guard close the connection on every return path, so no X state
 * outlives a call. A failed connection or a failed X request gives std::nullopt or false.
 */
#include "tests/platform/window/x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace courier::testing {

namespace {
// Owns one display connection for the length of a call. A failed XOpenDisplay leaves `display`
// null, which callers test before use and the destructor skips.
struct Connection {
  explicit Connection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
  Display* display;
};
}  // namespace

std::optional<std::pair<int, int>> x11WindowOrigin(const std::string& name, unsigned long window) {
  Connection c(name);
  if (!c.display) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child;
  // Translating the window's own point (0, 0) into root coordinates gives the window's top-left
  // corner. Xlib returns False when the two windows are on different screens.
  if (!XTranslateCoordinates(c.display, window, DefaultRootWindow(c.display), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return std::make_pair(x, y);
}

std::optional<WindowPixels> x11CaptureWindow(const std::string& name, unsigned long window) {
  Connection c(name);
  if (!c.display) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(c.display, window, &attributes)) return std::nullopt;
  // Reads the whole window at the size just queried, all planes, as a Z-format image.
  XImage* image = XGetImage(c.display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  WindowPixels pixels;
  pixels.width = attributes.width;
  pixels.height = attributes.height;
  pixels.rgb.reserve(static_cast<std::size_t>(pixels.width) * pixels.height);
  for (int y = 0; y < pixels.height; ++y) {
    // The mask keeps the low 24 bits, so a pixel read as 0xFF123456 is stored as 0x123456.
    for (int x = 0; x < pixels.width; ++x) pixels.rgb.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
  }
  // The image is freed here, before the Connection destructor closes the display.
  XDestroyImage(image);
  return pixels;
}

bool x11RequestClose(const std::string& name, unsigned long window) {
  Connection c(name);
  if (!c.display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // NoEventMask with propagate False delivers the event to the client that created the window.
  const bool sent = XSendEvent(c.display, window, False, NoEventMask, &event) != 0;
  XFlush(c.display);
  return sent;
}

}  // namespace courier::testing
