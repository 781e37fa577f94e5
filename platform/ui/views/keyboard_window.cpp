/*
 * KeyboardWindow is a single object that lazily makes one window holding a grey panel and, when
 * docked, the focused input's accessory. Its frames are computed from the main screen's bounds on
 * each call, so they follow the turned bounds. slideIn and slideOut animate the window's frame.
 * The shown_ flag lets a slide-out's completion skip hiding when a slide-in started meanwhile.
 */
#include "platform/ui/views/keyboard_window.h"

#include "platform/ui/views/keyboard.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/window.h"

namespace platform::ui::detail {

namespace g = platform::graphics;

namespace {
// The light keyboard's grey.
constexpr g::Color kKeyboardPanelColor{209 / 255.0, 213 / 255.0, 219 / 255.0, 1};
}  // namespace

KeyboardWindow& KeyboardWindow::shared() {
  // Never destroyed: the window may be asked for while statics go away.
  static auto* keyboard = new KeyboardWindow;
  return *keyboard;
}

// Runs once; the window starts at the hidden frame.
void KeyboardWindow::makeWindow() {
  if (window_) return;
  window_ = View::create<Window>(hiddenFrame());
  window_->setWindowLevel(kWindowLevelKeyboard);
  panel_ = View::create<View>();
  panel_->setBackgroundColor(kKeyboardPanelColor);
  window_->addSubview(panel_);
}

double KeyboardWindow::accessoryHeight() const { return accessory_ ? accessory_->frame().size.height : 0; }

// Example: on a 375×667 screen with no accessory the height is 216, giving (0, 451, 375, 216). A
// 44-point accessory makes it (0, 407, 375, 260).
g::Rect KeyboardWindow::shownFrame() const {
  const g::Rect screen = Screen::mainScreen().bounds();
  const double height = Keyboard::heightForScreenWidth(screen.size.width) + accessoryHeight();
  return g::makeRect(0, screen.size.height - height, screen.size.width, height);
}

g::Rect KeyboardWindow::hiddenFrame() const {
  g::Rect r = shownFrame();
  // The size stays the same, and the top edge sits on the screen's bottom edge, so the window lies
  // just off screen.
  r.origin.y = Screen::mainScreen().bounds().size.height;
  return r;
}

// Works in the window's own coordinates: the accessory fills the top strip and the panel the rest.
// For a 260-high frame with a 44-point accessory, the panel spans 44 to 260. This needs panel_, so
// makeWindow must have run.
void KeyboardWindow::layOut(const g::Rect& frame) {
  const double top = accessoryHeight();
  if (accessory_) accessory_->setFrame(g::makeRect(0, 0, frame.size.width, top));
  panel_->setFrame(g::makeRect(0, top, frame.size.width, frame.size.height - top));
}

bool KeyboardWindow::dock(const std::shared_ptr<View>& accessory) {
  if (accessory == accessory_) return false;
  // The old accessory is removed only while it is still in this window.
  if (accessory_ && window_ && accessory_->superview() == window_) accessory_->removeFromSuperview();
  accessory_ = accessory;
  if (accessory_) {
    // The window is made only when a non-null accessory arrives.
    makeWindow();
    window_->addSubview(accessory_);
  }
  return true;
}

void KeyboardWindow::slideIn(const g::Rect& from, double duration) {
  makeWindow();
  // Set first, so a pending slide-out completion no longer hides the window.
  shown_ = true;
  const g::Rect to = shownFrame();
  // The window is placed at `from` and its contents are laid out at the target size without
  // animation, so only the frame moves.
  View::performWithoutAnimation([&] {
    window_->setFrame(from);
    layOut(to);
  });
  window_->setHidden(false);
  View::animate(duration, [this, to] { window_->setFrame(to); });
}

void KeyboardWindow::slideOut(double duration) {
  if (!window_) return;
  shown_ = false;
  const g::Rect to = hiddenFrame();
  // The completion checks shown_, so a slideIn during the slide keeps the window on show.
  View::animate(duration, [this, to] { window_->setFrame(to); }, [this](bool) {
    if (!shown_) hideNow();
  });
}

void KeyboardWindow::hideNow() {
  // Cleared even when no window exists yet.
  shown_ = false;
  if (!window_) return;
  View::performWithoutAnimation([&] { window_->setFrame(hiddenFrame()); });
  window_->setHidden(true);
  // The accessory belongs to its input: nothing keeps it here once hidden.
  dock(nullptr);
}

}  // namespace platform::ui::detail
