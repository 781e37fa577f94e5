/*
 * Reads X11 details out of SDL: the display connection's descriptor, a window's X11 id, key events
 * and server time stamps from raw window system messages. Every function returns nullopt when the
 * window or message is not on X11. Keys are read with `XLookupString` and their Latin-1 text is
 * converted to UTF-8.
 */
#include "platform/ui/displays/sdl_window_system.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

#include <array>
#include <cctype>

namespace platform::ui::detail {

namespace {
bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
  // `SDL_GetWindowWMInfo` needs the caller's SDL version filled in first.
  SDL_VERSION(&info.version);
  return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}
}  // namespace

std::optional<int> sdlEventDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!x11Info(window, info)) return std::nullopt;
  // The file descriptor of the X display connection, which can be polled for events.
  return ConnectionNumber(info.info.x11.display);
}

std::optional<unsigned long> sdlX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!x11Info(window, info)) return std::nullopt;
  return static_cast<unsigned long>(info.info.x11.window);
}

std::optional<DesktopKey> sdlX11Key(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
  XEvent event = message.msg.x11.event;
  if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
  DesktopKey key;
  key.pressed = event.type == KeyPress;
  key.keycode = static_cast<std::uint16_t>(event.xkey.keycode);
  key.modifiers = event.xkey.state;
  key.time = static_cast<std::uint32_t>(event.xkey.time);
  // The symbol and text as the modifiers make them (Num Lock turns KP_Up
  // into KP_8), without the input method: only what the key itself says.
  std::array<char, 32> typed{};
  KeySym symbol = NoSymbol;
  // One byte less than the buffer, which was zeroed, so the text always ends in a zero byte.
  const int length = XLookupString(&event.xkey, typed.data(), static_cast<int>(typed.size()) - 1, &symbol, nullptr);
  key.keysym = static_cast<std::uint32_t>(symbol);
  // Xlib's text is Latin-1; the bus carries UTF-8.
  for (int i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(typed[static_cast<std::size_t>(i)]);
    // Each Latin-1 byte becomes one or two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
    if (byte < 0x80) {
      key.text += static_cast<char>(byte);
    } else {
      key.text += static_cast<char>(0xC0 | (byte >> 6));
      key.text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  const bool control = (event.xkey.state & ControlMask) != 0;
  // Non-ASCII and printable ASCII characters count as visible; Space does not.
  const bool visible = !key.text.empty() && (static_cast<unsigned char>(key.text[0]) >= 0x80 ||
                                             std::isgraph(static_cast<unsigned char>(key.text[0])) != 0);
  // Visible text names the key; so does any text under Control, such as the control character
  // Ctrl+A gives. Otherwise the keysym's Xlib name is used, as for Space or Return.
  if (visible || (control && !key.text.empty())) {
    key.name = key.text;
  } else if (const char* name = symbol != NoSymbol ? XKeysymToString(symbol) : nullptr) {
    key.name = name;
  }
  return key;
}

std::optional<X11EventTime> sdlX11EventTime(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& event = message.msg.x11.event;
  // A client's XSendEvent may put any time in: it says nothing of the
  // server's clock.
  if (event.xany.send_event) return std::nullopt;
  X11EventTime stamp;
  Time time = CurrentTime;
  switch (event.type) {
    case ButtonPress:
      stamp.pointer = X11EventTime::Pointer::Press;
      time = event.xbutton.time;
      break;
    case ButtonRelease:
      stamp.pointer = X11EventTime::Pointer::Release;
      time = event.xbutton.time;
      break;
    case MotionNotify:
      stamp.pointer = X11EventTime::Pointer::Motion;
      time = event.xmotion.time;
      break;
    case KeyPress:
    case KeyRelease: time = event.xkey.time; break;
    case EnterNotify:
    case LeaveNotify: time = event.xcrossing.time; break;
    case PropertyNotify: time = event.xproperty.time; break;
    default: return std::nullopt;
  }
  // A stamp of CurrentTime carries no server clock reading.
  if (time == CurrentTime) return std::nullopt;
  stamp.milliseconds = static_cast<std::uint32_t>(time);
  return stamp;
}

}  // namespace platform::ui::detail
