// The windowed display's input: SDL events to touches, keys, text and the
// clipboard.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/device/device.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/displays/sdl_window_system.h"
#include "platform/ui/displays/windowed_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/pasteboard.h"
#include "platform/ui/views/responder.h"
#include "platform/ui/views/text_input.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

// Fingers: the mouse and its mirror while pinching.
constexpr int kMouseFinger = 0;
constexpr int kMirrorFinger = 1;
// Points one wheel notch scrolls: three table rows, as desktop toolkits
// scroll three lines.
constexpr double kWheelNotch = 3 * 44;

std::optional<Key> keyFor(SDL_Keycode code) {
  switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_SPACE: return Key::Space;
    case SDLK_F5: return Key::F5;
    default: return std::nullopt;
  }
}

// The device a quarter turn to the left (counterclockwise) or right.
device::DeviceOrientation turned(device::DeviceOrientation from, bool left) {
  using device::DeviceOrientation;
  static constexpr DeviceOrientation kCounterclockwise[] = {
      DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft, DeviceOrientation::PortraitUpsideDown,
      DeviceOrientation::LandscapeRight};
  int at = 0;  // lying flat or unknown counts as upright
  for (int i = 0; i < 4; ++i) {
    if (kCounterclockwise[i] == from) at = i;
  }
  return kCounterclockwise[(at + (left ? 1 : 3)) % 4];
}

TextInput* firstResponderInput() { return dynamic_cast<TextInput*>(firstResponder().get()); }

double clampTo(const ScrollRange& range, double value) { return std::clamp(value, range.minimum, range.maximum); }

// Scrolls the innermost scroll view under `screen` that can still move by
// `delta` (content offset), straight there with no fling: a notch is a step,
// not a throw. One at its end leaves the wheel to the one around it.
void scrollBy(g::Point screen, g::Point delta) {
  auto window = Application::sharedApplication().windowForPoint(screen);
  if (!window) return;
  const g::Point local = g::apply(g::invert(window->layer()->transformToSuperlayer()), screen);
  for (auto view = window->hitTest(local, nullptr); view; view = view->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(view);
    if (!scroll || !scroll->isScrollEnabled()) continue;
    const g::Point from = scroll->contentOffset();
    const g::Point to{delta.x == 0 ? from.x : clampTo(scroll->horizontalRange(), from.x + delta.x),
                      delta.y == 0 ? from.y : clampTo(scroll->verticalRange(), from.y + delta.y)};
    if (to == from) continue;
    scroll->setContentOffset(to, false);
    return;
  }
}

}  // namespace

void WindowedDisplay::touchDown(g::Point p, int finger) { touches_.send({{finger, p, TouchPhase::Began}}); }
void WindowedDisplay::touchMove(g::Point p, int finger) { touches_.send({{finger, p, TouchPhase::Moved}}); }
void WindowedDisplay::touchUp(g::Point p, int finger) { touches_.send({{finger, p, TouchPhase::Ended}}); }
void WindowedDisplay::touchCancel(int finger) { touches_.cancel(finger); }

std::optional<g::Point> WindowedDisplay::screenPoint(int x, int y) const {
  // With a logical size set, SDL reports mouse positions in screen pixels.
  const g::Point p{x / scale_, y / scale_};
  if (p.x < 0 || p.y < 0 || p.x >= size_.width || p.y >= size_.height) return std::nullopt;
  return p;
}

g::Point WindowedDisplay::mirrored(g::Point p) const { return {size_.width - p.x, size_.height - p.y}; }

void WindowedDisplay::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      Application::sharedApplication().terminate();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          Application::sharedApplication().terminate();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (framesPresented_ > 0) presentTexture();
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          windowMinimized();
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          windowRestored();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // A finger cannot stay down in a window that lost the mouse.
          for (int finger : {kMouseFinger, kMirrorFinger}) touches_.cancel(finger);
          pinching_ = false;
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      handleMouseButton(event.button);
      break;
    case SDL_MOUSEMOTION:
      handleMouseMotion(event.motion);
      break;
    case SDL_MOUSEWHEEL:
      handleWheel(event.wheel);
      break;
    case SDL_SYSWMEVENT:
      handleWindowSystemEvent(event);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // The modifiers as of this event: SDL_GetModState() tells the state
      // after every event pumped so far, which may be ahead of the one
      // being handled.
      altHeld_ = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (takenKey_) {
        const bool taken = *takenKey_ == (event.type == SDL_KEYDOWN);
        takenKey_.reset();
        if (taken) break;
      }
      if (event.type == SDL_KEYDOWN) handleKey(event.key);
      break;
    case SDL_TEXTEDITING:
      handleTextEditing(event.edit.text);
      break;
    case SDL_TEXTEDITING_EXT:
      handleTextEditing(event.editExt.text ? event.editExt.text : "");
      SDL_free(event.editExt.text);
      break;
    case SDL_TEXTINPUT:
      if (takenText_) {
        takenText_ = false;
        break;
      }
      handleTextInput(event.text.text);
      break;
    default:
      break;
  }
}

void WindowedDisplay::handleMouseButton(const SDL_MouseButtonEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  const auto point = screenPoint(event.x, event.y);
  if (event.button == SDL_BUTTON_RIGHT) {
    // The desktop's way to the edit menu, where a phone holds a finger down.
    if (event.type == SDL_MOUSEBUTTONUP && point && !touches_.isDown(kMouseFinger)) secondaryClick(*point);
    return;
  }
  if (event.button != SDL_BUTTON_LEFT) return;
  using Pointer = detail::X11EventTime::Pointer;
  const double at =
      pointerChangeTime(event.type == SDL_MOUSEBUTTONDOWN ? Pointer::Press : Pointer::Release, event.timestamp);
  if (event.type == SDL_MOUSEBUTTONDOWN) {
    if (!point || touches_.isDown(kMouseFinger)) return;
    lastMouse_ = *point;
    pinching_ = altHeld_;
    if (pinching_) {
      touches_.send({{kMouseFinger, *point, TouchPhase::Began}, {kMirrorFinger, mirrored(*point), TouchPhase::Began}}, at);
    } else {
      touches_.send({{kMouseFinger, *point, TouchPhase::Began}}, at);
    }
    return;
  }
  if (!touches_.isDown(kMouseFinger)) return;
  const g::Point to = point.value_or(lastMouse_);
  if (pinching_) {
    touches_.send({{kMouseFinger, to, TouchPhase::Ended}, {kMirrorFinger, mirrored(to), TouchPhase::Ended}}, at);
  } else {
    touches_.send({{kMouseFinger, to, TouchPhase::Ended}}, at);
  }
  pinching_ = false;
  restartInputMethodIfCompositionEnded();
}

void WindowedDisplay::handleMouseMotion(const SDL_MouseMotionEvent& event) {
  if (event.which == SDL_TOUCH_MOUSEID) return;
  const auto point = screenPoint(event.x, event.y);
  if (!touches_.isDown(kMouseFinger)) {
    if (point) lastMouse_ = *point;
    return;
  }
  if (!point) {
    // Dragged off the screen: the touch is cancelled, as a finger sliding
    // off a phone's glass would be lost.
    touches_.cancel(kMouseFinger);
    touches_.cancel(kMirrorFinger);
    pinching_ = false;
    return;
  }
  lastMouse_ = *point;
  const double at = pointerChangeTime(detail::X11EventTime::Pointer::Motion, event.timestamp);
  if (pinching_) {
    touches_.send({{kMouseFinger, *point, TouchPhase::Moved}, {kMirrorFinger, mirrored(*point), TouchPhase::Moved}},
                  at);
  } else {
    touches_.send({{kMouseFinger, *point, TouchPhase::Moved}}, at);
  }
}

double WindowedDisplay::pointerChangeTime(detail::X11EventTime::Pointer kind, std::uint32_t sdlTimestamp) {
  const auto change = std::exchange(pointerChange_, std::nullopt);
  if (change && change->kind == kind) return change->at;
  // No window system time (Wayland): SDL's own stamp, when it read the
  // event from the window system.
  return threads::Clock::now() - static_cast<Uint32>(SDL_GetTicks() - sdlTimestamp) / 1000.0;
}

void WindowedDisplay::handleWheel(const SDL_MouseWheelEvent& event) {
  pointerChange_.reset();
  if (event.which == SDL_TOUCH_MOUSEID || touches_.isDown(kMouseFinger)) return;
  const double direction = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  // Wheel up shows what is above: the content offset goes down.
  const g::Point delta{event.preciseX * kWheelNotch * direction, -event.preciseY * kWheelNotch * direction};
  if (delta.x == 0 && delta.y == 0) return;
  scrollBy(lastMouse_, delta);
}

void WindowedDisplay::connectClipboard(bool connect) {
  if (!connect) {
    Pasteboard::general().connect(nullptr, nullptr, nullptr);
    return;
  }
  Pasteboard::general().connect(
      [](std::size_t maxBytes) -> std::optional<std::string> {
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* text = SDL_GetClipboardText();
        std::optional<std::string> copied;
        // SDL hands the whole clipboard over; only what is wanted is kept.
        if (text && *text) {
          const std::size_t scan = maxBytes < Pasteboard::kWhole ? maxBytes + 1 : maxBytes;
          copied = utf8PrefixOfAtMost(std::string_view(text, ::strnlen(text, scan)), maxBytes);
        }
        SDL_free(text);
        return copied;
      },
      [](const std::string& text) { SDL_SetClipboardText(text.c_str()); },
      [] { return SDL_HasClipboardText() == SDL_TRUE; });
}

void WindowedDisplay::setKeyFilter(std::function<bool(const DesktopKey&)> filter) {
  keyFilter_ = std::move(filter);
  takenKey_.reset();
  takenText_ = false;
}

void WindowedDisplay::handleWindowSystemEvent(const SDL_Event& event) {
  if (!event.syswm.msg) return;
  // SDL stamps its events when it reads them, which is late when the main
  // thread was busy: the server's own time says when a touch happened.
  pointerChange_.reset();
  if (const auto stamp = detail::sdlX11EventTime(*event.syswm.msg)) {
    const double at = serverClock_.happenedAt(stamp->milliseconds, threads::Clock::now());
    if (stamp->pointer != detail::X11EventTime::Pointer::None) pointerChange_ = PointerChange{stamp->pointer, at};
  }
  if (!keyFilter_) return;
  const auto key = detail::sdlX11Key(*event.syswm.msg);
  if (!key) return;
  // A key SDL made no event of (a repeat's release, a key it does not
  // know) leaves nothing behind to drop a later key.
  takenKey_.reset();
  takenText_ = false;
  if (!keyFilter_(*key)) return;
  takenKey_ = key->pressed;
  takenText_ = key->pressed && !key->text.empty();
}

void WindowedDisplay::handleKey(const SDL_KeyboardEvent& event) {
  const bool command = (event.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
  if (command && !composing_) {
    // The pasteboard is the desktop's clipboard (see connectClipboard).
    switch (event.keysym.sym) {
      case SDLK_c: performEditAction(EditAction::Copy); return;
      case SDLK_x: performEditAction(EditAction::Cut); return;
      case SDLK_v: performEditAction(EditAction::Paste); return;
      case SDLK_a: performEditAction(EditAction::SelectAll); return;
      // A refresh, as browsers take it beside F5.
      case SDLK_r: pressKey(Key::F5); return;
      default: break;
    }
  }
  if (composing_) return;  // the input method owns the keys while it composes
  if ((event.keysym.mod & KMOD_CTRL) != 0 && (event.keysym.sym == SDLK_LEFT || event.keysym.sym == SDLK_RIGHT)) {
    auto& device = device::Device::current();
    device.setOrientation(turned(device.orientation(), event.keysym.sym == SDLK_LEFT));
    return;
  }
  if (auto key = keyFor(event.keysym.sym)) pressKey(*key, KeyModifiers{(event.keysym.mod & KMOD_SHIFT) != 0});
}

void WindowedDisplay::updateTextInputRect() {
  std::optional<g::Rect> rect;
  auto responder = firstResponder();
  auto* input = dynamic_cast<TextInput*>(responder.get());
  auto* view = dynamic_cast<View*>(responder.get());
  auto window = view ? view->window() : nullptr;
  if (input && view && window && !window->isHidden()) {
    if (auto caret = input->caretRect()) {
      // View, then window, then screen points; then the window system's
      // coordinates, which the logical size scales and letterboxes.
      const g::Rect inWindow = view->convertRectTo(*caret, nullptr);
      const g::Rect onScreen = g::apply(window->layer()->transformToSuperlayer(), inWindow);
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      SDL_RenderLogicalToWindow(renderer_, static_cast<float>(g::minX(onScreen) * scale_),
                                static_cast<float>(g::minY(onScreen) * scale_), &x0, &y0);
      SDL_RenderLogicalToWindow(renderer_, static_cast<float>(g::maxX(onScreen) * scale_),
                                static_cast<float>(g::maxY(onScreen) * scale_), &x1, &y1);
      rect = g::makeRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
    }
  }
  if (rect == textInputRect_) return;
  textInputRect_ = rect;
  if (!rect) return;
  SDL_Rect r{static_cast<int>(rect->origin.x), static_cast<int>(rect->origin.y), static_cast<int>(rect->size.width),
             static_cast<int>(rect->size.height)};
  SDL_SetTextInputRect(&r);
}

void WindowedDisplay::restartInputMethodIfCompositionEnded() {
  if (!composing_) return;
  if (auto* input = firstResponderInput(); input && input->hasMarkedText()) return;
  composing_ = false;
  // Stopping resets the input method's composition; starting again gives
  // it the focus back, with the caret's place sent afresh.
  SDL_StopTextInput();
  SDL_StartTextInput();
  textInputRect_.reset();
  updateTextInputRect();
}

void WindowedDisplay::handleTextEditing(const std::string& text) {
  auto* input = firstResponderInput();
  if (!input) return;
  composing_ = !text.empty();
  // A pad has no input method: what it commits arrives as typed text.
  if (!keyboardComposes(input->keyboardType())) return;
  input->setMarkedText(text);
}

void WindowedDisplay::handleTextInput(const std::string& text) {
  if (composing_) {
    // The composition is replaced by what the input method commits.
    if (auto* input = firstResponderInput()) input->setMarkedText("");
    composing_ = false;
  }
  typeText(text);
}

}  // namespace platform::ui
