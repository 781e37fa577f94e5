// What the windowed display asks of the window system under SDL, kept apart
// because the X11 headers' macros clash with ordinary C++ names.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/displays/desktop_key.h"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace platform::ui::detail {

// The descriptor on which `window`'s events arrive, when the video driver
// has one (X11); nullopt otherwise.
std::optional<int> sdlEventDescriptor(SDL_Window* window);
// The X11 window id of `window`, when it lives on X11.
std::optional<unsigned long> sdlX11Window(SDL_Window* window);
// The key pressed or released that a window system message carries (X11);
// nullopt for any other message.
std::optional<DesktopKey> sdlX11Key(const SDL_SysWMmsg& message);

// The server's time stamp of a window system message, for the kinds that
// carry the server's own clock (X11 input, crossing and property events;
// not those another client made or stamped); and which pointer change it
// is, if any.
struct X11EventTime {
  enum class Pointer { None, Press, Release, Motion };
  Pointer pointer = Pointer::None;
  std::uint32_t milliseconds = 0;
};
std::optional<X11EventTime> sdlX11EventTime(const SDL_SysWMmsg& message);

}  // namespace platform::ui::detail
