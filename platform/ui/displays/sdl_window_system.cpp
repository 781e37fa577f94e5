#include "platform/ui/displays/sdl_window_system.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace platform::ui::detail {

namespace {
bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}
}  // namespace

std::optional<int> sdlEventDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!x11Info(window, info)) return std::nullopt;
  return ConnectionNumber(info.info.x11.display);
}

std::optional<unsigned long> sdlX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!x11Info(window, info)) return std::nullopt;
  return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace platform::ui::detail
