// The HUD's own window, floating at the status-bar level above the
// application's windows, and its root controller, which answers rotation
// and status-bar questions as the application's root controller does so
// that showing the HUD changes neither. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace courier::hud {

class PVProgressHUDWindow : public platform::ui::Window {
 public:
  // The main screen's bounds when `frame` is empty; status-bar level, clear
  // background.
  void initWithFrame(const platform::graphics::Rect& frame) override;
  static std::shared_ptr<PVProgressHUDWindow> create() {
    return View::create<PVProgressHUDWindow>();
  }

  // The application window under the HUD (weak). Read while unset, it takes
  // the application's first window; null when there is none.
  std::shared_ptr<platform::ui::Window> oldWindow();
  void setOldWindow(const std::shared_ptr<platform::ui::Window>& window) { oldWindow_ = window; }

  // Turns the root controller's view for `orientation` (pi upside down,
  // +pi/2 landscape left, -pi/2 landscape right, identity otherwise).
  void orientRootViewControllerForOrientation(platform::ui::InterfaceOrientation orientation);

 private:
  std::weak_ptr<platform::ui::Window> oldWindow_;
};

class PVProgressHUDViewController : public platform::ui::ViewController {
 public:
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation o) const override;
  // The old root controller's answer (a controller it presents may allow a
  // rotation the root itself does not); the platform default without one.
  bool oldRootViewControllerShouldRotateToOrientation(platform::ui::InterfaceOrientation o) const;
  platform::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  bool shouldAutorotate() const override;
  // The application's current status-bar style and visibility.
  platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
  bool prefersStatusBarHidden() const override;

 private:
  // The HUD window the view is in, or null.
  std::shared_ptr<PVProgressHUDWindow> hudWindow() const;
  std::shared_ptr<platform::ui::ViewController> oldRootViewController() const;
};

}  // namespace courier::hud
