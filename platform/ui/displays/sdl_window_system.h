// What the windowed display asks of the window system under SDL, kept apart
// because the X11 headers' macros clash with ordinary C++ names.
// Main thread only.
#pragma once

#include <optional>

struct SDL_Window;

namespace platform::ui::detail {

// The descriptor on which `window`'s events arrive, when the video driver
// has one (X11); nullopt otherwise.
std::optional<int> sdlEventDescriptor(SDL_Window* window);
// The X11 window id of `window`, when it lives on X11.
std::optional<unsigned long> sdlX11Window(SDL_Window* window);

}  // namespace platform::ui::detail
