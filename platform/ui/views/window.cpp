/*
 * Makes windows root views that start hidden and report each change of visibility to the
 * application, which orders them by a stamp taken at creation and each time they are shown.
 * Showing or hiding a window makes its layer a display root or not, and sends the root controller
 * a begin/end appearance pair. Replacing the root controller swaps its view in at the back, with
 * appearance calls only while the window is shown.
 */
#include "platform/ui/views/window.h"

#include "platform/ui/views/application.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {

namespace g = platform::graphics;

void prepareWindowsForDisplay() {
  assertMainThread();
  for (const auto& window : Application::sharedApplication().visibleWindows()) window->prepareSubtreeForDisplay();
}

Window::~Window() {
  // A window that goes while shown takes its tree off the display.
  if (layer()) layer()->setDisplayRoot(false);
}

void Window::initWithFrame(const g::Rect& frame) {
  windowSelf_ = std::static_pointer_cast<Window>(sharedView());
  // Uses View's setter, so the layer and application bookkeeping of the override are skipped while
  // the window starts hidden.
  View::setHidden(true);
  // An empty frame means the main screen's bounds.
  View::initWithFrame(g::isEmpty(frame) ? Screen::mainScreen().bounds() : frame);
  orderStamp_ = Application::sharedApplication().nextWindowOrderStamp();
  Application::sharedApplication().windowDidChangeVisibility(std::static_pointer_cast<Window>(sharedView()), false);
}

void Window::setWindowLevel(WindowLevel level) {
  level_ = level;
  // Only a shown window is reported to the application again after its level changes.
  if (!isHidden()) Application::sharedApplication().windowDidChangeVisibility(
      std::static_pointer_cast<Window>(sharedView()), true);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  assertMainThread();
  if (controller == root_) return;
  auto old = root_;
  const bool visible = !isHidden();
  if (old) {
    if (visible) old->beginAppearanceTransition(false, false);
    // The old view leaves only if it still sits directly in this window.
    if (old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    if (visible) old->endAppearanceTransition();
  }
  root_ = std::move(controller);
  if (root_) {
    auto view = root_->view();
    if (visible) root_->beginAppearanceTransition(true, false);
    view->setFrame(bounds());
    view->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // Index 0 keeps the root view behind the other subviews, such as views that are presented
    // later.
    insertSubviewAt(view, 0);
    if (visible) root_->endAppearanceTransition();
  }
}

void Window::setHidden(bool hidden) {
  // Setting the current state again sends no appearance calls.
  if (hidden == isHidden()) return;
  View::setHidden(hidden);
  layer()->setDisplayRoot(!hidden);
  windowVisibilityChanged(!hidden);
}

void Window::windowVisibilityChanged(bool visible) {
  auto self = std::static_pointer_cast<Window>(sharedView());
  // A window shown again gets a fresh stamp, placing it after windows shown earlier.
  if (visible) orderStamp_ = Application::sharedApplication().nextWindowOrderStamp();
  Application::sharedApplication().windowDidChangeVisibility(self, visible);
  if (root_) {
    root_->beginAppearanceTransition(visible, false);
    root_->endAppearanceTransition();
  }
}

void Window::makeKeyAndVisible() {
  assertMainThread();
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  Application::sharedApplication().setKeyWindow(std::static_pointer_cast<Window>(sharedView()));
}

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow().get() == this; }

void Window::sendEvent(const Event& event) { Application::sharedApplication().sendEvent(event); }

std::shared_ptr<Responder> Window::nextResponder() const {
  return Application::sharedApplication().sharedFromThis();
}

}  // namespace platform::ui
