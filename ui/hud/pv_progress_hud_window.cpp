/*
 * Gives the HUD a window of its own at status-bar level, with no background, that covers the main
 * screen's bounds when it is given an empty frame. The window finds the application window it
 * covers on first use and holds it only weakly. The root controller reaches that covered window
 * through its own view's window and forwards rotation questions to the covered window's root
 * controller. It falls back to the platform defaults when its view is not loaded, is not in a HUD
 * window, or no other window exists. Status-bar style and visibility are read from the
 * application's current state.
 */
#include "ui/hud/pv_progress_hud_window.h"

#include <numbers>

#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view.h"

namespace courier::hud {

namespace g = platform::graphics;
namespace ui = platform::ui;

// --- Window ---

void PVProgressHUDWindow::initWithFrame(const g::Rect& frame) {
  Window::initWithFrame(g::isEmpty(frame) ? ui::Screen::mainScreen().bounds() : frame);
  setWindowLevel(ui::kWindowLevelStatusBar);
  setBackgroundColor(std::nullopt);
}

std::shared_ptr<ui::Window> PVProgressHUDWindow::oldWindow() {
  // The weak reference may have expired, so the search below runs again whenever it yields null.
  auto window = oldWindow_.lock();
  if (!window) {
    // The application's first window other than this one: windows are
    // ordered by level, so the HUD window, once shown, is never first
    // while an application window exists.
    for (const auto& w : ui::Application::sharedApplication().windows()) {
      // The HUD window itself is skipped, so the result is only ever another window.
      if (w.get() != this) {
        window = w;
        break;
      }
    }
    // A null result is stored as well, and the next call searches again.
    oldWindow_ = window;
  }
  return window;
}

void PVProgressHUDWindow::orientRootViewControllerForOrientation(ui::InterfaceOrientation orientation) {
  auto root = rootViewController();
  if (!root) return;
  g::AffineTransform t = g::kAffineIdentity;
  switch (orientation) {
    case ui::InterfaceOrientation::PortraitUpsideDown: t = g::makeRotation(std::numbers::pi); break;
    case ui::InterfaceOrientation::LandscapeLeft: t = g::makeRotation(std::numbers::pi / 2); break;
    case ui::InterfaceOrientation::LandscapeRight: t = g::makeRotation(-std::numbers::pi / 2); break;
    default: break;
  }
  // A Portrait or unknown orientation sets the identity transform, which undoes any earlier
  // rotation.
  root->view()->setTransform(t);
}

// --- Root controller ---

std::shared_ptr<PVProgressHUDWindow> PVProgressHUDViewController::hudWindow() const {
  // view() is only called once the view is loaded.
  if (!isViewLoaded()) return nullptr;
  // The const_cast is there because view() is not const.
  auto view = const_cast<PVProgressHUDViewController*>(this)->view();
  // The result is null when the view's window is not a PVProgressHUDWindow.
  return std::dynamic_pointer_cast<PVProgressHUDWindow>(view->window());
}

std::shared_ptr<ui::ViewController> PVProgressHUDViewController::oldRootViewController() const {
  auto window = hudWindow();
  if (!window) return nullptr;
  auto old = window->oldWindow();
  return old ? old->rootViewController() : nullptr;
}

bool PVProgressHUDViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) const {
  // The covered controller is asked only while this controller is in a HUD window.
  if (hudWindow()) return oldRootViewControllerShouldRotateToOrientation(o);
  return ViewController::shouldAutorotateToInterfaceOrientation(o);
}

bool PVProgressHUDViewController::oldRootViewControllerShouldRotateToOrientation(
    ui::InterfaceOrientation o) const {
  auto root = oldRootViewController();
  if (!root) return ViewController::shouldAutorotateToInterfaceOrientation(o);
  auto presented = root->presentedViewController();
  // A presented controller that accepts the orientation decides the answer. Otherwise the root
  // controller answers.
  if (presented && presented->shouldAutorotateToInterfaceOrientation(o)) return true;
  return root->shouldAutorotateToInterfaceOrientation(o);
}

ui::InterfaceOrientationMask PVProgressHUDViewController::supportedInterfaceOrientations() const {
  // The mask of the covered root controller is used, so the HUD allows only the orientations the
  // application allows.
  if (auto root = oldRootViewController()) return root->supportedInterfaceOrientations();
  return ViewController::supportedInterfaceOrientations();
}

bool PVProgressHUDViewController::shouldAutorotate() const {
  if (auto root = oldRootViewController()) return root->shouldAutorotate();
  return ViewController::shouldAutorotate();
}

ui::StatusBarStyle PVProgressHUDViewController::preferredStatusBarStyle() const {
  return ui::Application::sharedApplication().statusBarStyle();
}

bool PVProgressHUDViewController::prefersStatusBarHidden() const {
  return ui::Application::sharedApplication().isStatusBarHidden();
}

}  // namespace courier::hud
