// How the interface follows the device: the controller in charge decides,
// then every screen on show turns with the status bar. The screen's bounds
// follow the interface orientation, so windows and their views are laid out
// in the turned coordinates and nothing is drawn sideways.
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_controller.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

namespace {

// Seconds a turn of the interface takes on a phone.
constexpr double kRotationDuration = 0.3;

InterfaceOrientationMask maskFor(InterfaceOrientation orientation) {
  return 1u << static_cast<unsigned>(orientation);
}

std::shared_ptr<ViewController> topmostPresented(std::shared_ptr<ViewController> controller) {
  while (controller && controller->presentedViewController()) controller = controller->presentedViewController();
  return controller;
}

// The controller whose answer decides: what the key window's root shows on
// top, else that of the lowest visible window with a root.
std::shared_ptr<ViewController> controllerInCharge() {
  auto& app = Application::sharedApplication();
  auto window = app.keyWindow();
  if (!window || !window->rootViewController()) {
    window = nullptr;
    for (const auto& w : app.visibleWindows()) {
      if (w->rootViewController()) {
        window = w;
        break;
      }
    }
  }
  return window ? topmostPresented(window->rootViewController()) : nullptr;
}

bool allows(const ViewController& controller, InterfaceOrientation orientation) {
  return controller.shouldAutorotate() && (controller.supportedInterfaceOrientations() & maskFor(orientation)) != 0 &&
         controller.shouldAutorotateToInterfaceOrientation(orientation);
}

std::vector<std::shared_ptr<ViewController>> controllersOnScreen() {
  std::vector<std::shared_ptr<ViewController>> controllers;
  for (const auto& window : Application::sharedApplication().visibleWindows()) {
    for (auto c = window->rootViewController(); c; c = c->presentedViewController()) controllers.push_back(c);
  }
  return controllers;
}

}  // namespace

InterfaceOrientation ViewController::interfaceOrientation() const {
  return Application::sharedApplication().statusBarOrientation();
}

bool Application::rotateToInterfaceOrientation(InterfaceOrientation orientation) {
  assertMainThread();
  if (orientation == InterfaceOrientation::Unknown || orientation == statusBarOrientation_) return false;
  auto decider = controllerInCharge();
  if (!decider || !allows(*decider, orientation)) return false;
  const InterfaceOrientation from = statusBarOrientation_;
  const auto controllers = controllersOnScreen();
  for (const auto& c : controllers) c->willRotateToInterfaceOrientation(orientation, kRotationDuration);
  setStatusBarOrientation(orientation);
  for (const auto& c : controllers) c->didRotateFromInterfaceOrientation(from);
  return true;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  assertMainThread();
  if (statusBarOrientation_ == orientation) return;
  auto& center = base::NotificationCenter::defaultCenter();
  center.post(kApplicationWillChangeStatusBarOrientationNotification, this);
  const graphics::Rect before = Screen::mainScreen().bounds();
  statusBarOrientation_ = orientation;
  Screen::mainScreen().boundsDidTurn(before);
  center.post(kApplicationDidChangeStatusBarOrientationNotification, this);
}

}  // namespace platform::ui
