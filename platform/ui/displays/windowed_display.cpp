#include "platform/ui/displays/windowed_display.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/base/bundle.h"
#include "platform/graphics/image.h"
#include "platform/threads/clock.h"
#include "platform/threads/fd_source.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/displays/sdl_window_system.h"
#include "platform/ui/displays/session_bus_autolaunch.h"
#include "platform/ui/layers/animation_engine.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// Where the video driver hands out no descriptor to wait on (Wayland
// without one we can reach), events are polled at this rate.
constexpr double kPollInterval = 1.0 / 30;
// The network-activity spinner's step while it shows.
constexpr double kActivityFrameInterval = 1.0 / 12;
// The window takes at most this share of the desktop's usable area.
constexpr double kDesktopShare = 0.9;

bool hasDesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int currentMinute() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

std::unique_ptr<WindowedDisplay> WindowedDisplay::open(g::Size size, double scale, std::string* error) {
  assertMainThread();
  if (!hasDesktopSession()) {
    if (error) *error = "no desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  std::unique_ptr<WindowedDisplay> display(new WindowedDisplay(size, scale));
  if (!display->start(error)) return nullptr;
  return display;
}

WindowedDisplay::WindowedDisplay(g::Size size, double scale) : size_(size), scale_(scale) {}

bool WindowedDisplay::start(std::string* error) {
  // SIGINT and SIGTERM belong to the application (Application::run), not to
  // SDL; the screen saver keeps working while the window is open.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The frame is drawn by our compositor; SDL only copies it to the window,
  // which the software renderer does without a GPU context. SDL_RENDER_DRIVER
  // in the environment still chooses another.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
  // ...and the window's pixels go to the window system as they are (shared
  // memory on X11), not through a GL texture SDL would otherwise make for
  // them.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // SDL's video start joins the session bus (input methods, the screen
  // saver): it must not launch one.
  refuseSessionBusAutolaunch();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = std::string("cannot start the window system: ") + SDL_GetError();
    return false;
  }
  useScreen(size_, scale_);
  const int pixelWidth = static_cast<int>(std::lround(size_.width * scale_));
  const int pixelHeight = static_cast<int>(std::lround(size_.height * scale_));

  // A phone screen at scale 2 is taller than most desktops: shrink the
  // window to fit, keeping the aspect.
  double fit = 1.0;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    fit = std::min({1.0, kDesktopShare * usable.w / pixelWidth, kDesktopShare * usable.h / pixelHeight});
  }
  const std::string title = base::Bundle::main().displayName();
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(1, static_cast<int>(pixelWidth * fit)),
                             std::max(1, static_cast<int>(pixelHeight * fit)),
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_) {
    // The logical size letterboxes the screen on resize and maps mouse
    // positions back to screen pixels.
    SDL_RenderSetLogicalSize(renderer_, pixelWidth, pixelHeight);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pixelWidth,
                                 pixelHeight);
  }
  if (!texture_) {
    if (error) *error = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
      mode.refresh_rate > 0) {
    frameInterval_ = 1.0 / mode.refresh_rate;
  }
  // SDL reports the window system's own events only when asked: each comes
  // just before the SDL events made from it.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_StartTextInput();
  connectClipboard(true);
  setDrawsStatusBar(true);
  watchEventSource();
  detail::setDisplayPassObserver([this] { setNeedsFrame(); });
  setNeedsFrame();
  return true;
}

WindowedDisplay::~WindowedDisplay() {
  detail::setDisplayPassObserver(nullptr);
  connectClipboard(false);
  // Fingers still down are lost with the window: cancelled, so that no
  // recogniser keeps a touch (and through it the views) forever.
  touches_.cancelAll();
  for (auto* timer : {&frameTimer_, &pollTimer_}) {
    if (*timer) (*timer)->invalidate();
  }
  if (eventSource_) eventSource_->invalidate();
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // What this window left in SDL's queue (the quit event that follows a
  // close, say) must not reach the next window.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // SDL's video subsystem stays up for the rest of the process: quitting it
  // unloads the window system's libraries, and a later window would load
  // them again.
}

g::Size WindowedDisplay::size() const { return size_; }
double WindowedDisplay::scale() const { return scale_; }

std::optional<unsigned long> WindowedDisplay::x11Window() const { return detail::sdlX11Window(window_); }

void WindowedDisplay::watchEventSource() {
  auto& loop = threads::RunLoop::main();
  if (auto fd = detail::sdlEventDescriptor(window_)) {
    eventSource_ = threads::FdSource::create(*fd, threads::FdSource::kReadable,
                                             [this](threads::FdSource&, unsigned) { pumpEvents(); });
    loop.addSource(eventSource_, threads::kCommonModes);
  } else {
    pollTimer_ = threads::Timer::create(kPollInterval, true, [this](threads::Timer&) { pumpEvents(); });
    loop.addTimer(pollTimer_, threads::kCommonModes);
  }
}

void WindowedDisplay::pumpEvents() {
  assertMainThread();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    handleEvent(event);
    if (Application::sharedApplication().isTerminating()) return;
  }
}

void WindowedDisplay::setNeedsFrame() {
  needsFrame_ = true;
  const double now = threads::Clock::now();
  armFrameTimer(lastPresentTime_ < 0 ? 0 : std::max(0.0, lastPresentTime_ + frameInterval_ - now));
}

void WindowedDisplay::armFrameTimer(double delay) {
  // An earlier wake-up wins over a later one (the status bar's next minute).
  if (frameTimer_ && frameTimer_->isValid()) {
    if (frameTimer_->fireTime() <= threads::Clock::now() + delay) return;
    frameTimer_->invalidate();
  }
  frameTimer_ = threads::Timer::create(delay, false, [this](threads::Timer&) { frameTimerFired(); });
  threads::RunLoop::main().addTimer(frameTimer_, threads::kCommonModes);
}

void WindowedDisplay::frameTimerFired() {
  frameTimer_.reset();
  const bool animating = detail::hasRunningAnimations();
  const bool clockChanged = drawsStatusBar() && currentMinute() != shownMinute_;
  if (needsFrame_ || animating || clockChanged) presentFrame();
  if (animating) {
    armFrameTimer(frameInterval_);
  } else if (drawsStatusBar() && Application::sharedApplication().isNetworkActivityIndicatorVisible()) {
    needsFrame_ = true;
    armFrameTimer(kActivityFrameInterval);
  } else if (drawsStatusBar()) {
    // Wake up once when the status bar's minute changes.
    const std::time_t now = std::time(nullptr);
    armFrameTimer(60.0 - static_cast<double>(now % 60) + 0.05);
  }
}

void WindowedDisplay::followScreenTurn() {
  const g::Size now = Screen::mainScreen().bounds().size;
  if (now == size_) return;
  const int pixelWidth = static_cast<int>(std::lround(now.width * scale_));
  const int pixelHeight = static_cast<int>(std::lround(now.height * scale_));
  SDL_Texture* texture =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pixelWidth, pixelHeight);
  if (!texture) return;  // the old shape stays on show
  SDL_DestroyTexture(texture_);
  texture_ = texture;
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  SDL_RenderSetLogicalSize(renderer_, pixelWidth, pixelHeight);
  if ((now.width > now.height) != (size_.width > size_.height)) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_SetWindowSize(window_, h, w);
  }
  size_ = now;
}

void WindowedDisplay::presentFrame() {
  assertMainThread();
  followScreenTurn();
  const g::Image frame = render();
  needsFrame_ = false;
  shownMinute_ = currentMinute();
  if (frame.isNull() || !frame.bytes()) return;
  SDL_UpdateTexture(texture_, nullptr, frame.bytes(), static_cast<int>(frame.stride()));
  presentTexture();
  updateTextInputRect();
  ++framesPresented_;
  lastPresentTime_ = threads::Clock::now();
  // Presenting talks to the window system, which may queue events that the
  // descriptor will not announce again.
  pumpEvents();
}

void WindowedDisplay::presentTexture() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

graphics::Point WindowedDisplay::desktopOrigin() const {
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

double WindowedDisplay::desktopPixelsPerPoint() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  const double points = size().width;
  return points > 0 && width > 0 ? width / points : 1.0;
}

}  // namespace platform::ui
