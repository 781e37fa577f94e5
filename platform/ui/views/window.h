// Windows: root views of the screen, ordered by level (normal, status bar,
// alert) and then by when they were shown. A window is hidden when made;
// makeKeyAndVisible or setHidden(false) shows it. The topmost visible window
// under a touch takes it. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/views/view.h"

namespace platform::ui {

class ViewController;

using WindowLevel = double;
inline constexpr WindowLevel kWindowLevelNormal = 0;
inline constexpr WindowLevel kWindowLevelStatusBar = 1000;
inline constexpr WindowLevel kWindowLevelAlert = 2000;

class Window : public View {
 public:
  ~Window() override;

  // Windows start hidden, filling `frame` (the screen's bounds when empty).
  void initWithFrame(const graphics::Rect& frame) override;

  WindowLevel windowLevel() const { return level_; }
  void setWindowLevel(WindowLevel level);

  // The controller whose view fills the window. Setting it puts its view in
  // (removing the old one) and, when the window is visible, sends the
  // appearance calls.
  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  virtual void setRootViewController(std::shared_ptr<ViewController> controller);

  // Hiding and showing register the window with the application and send
  // the root controller its appearance calls.
  void setHidden(bool hidden) override;

  // Shows the window and makes it the key window.
  virtual void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  virtual void becomeKeyWindow() {}
  virtual void resignKeyWindow() {}

  // Delivers an event's touches (used by the application).
  void sendEvent(const Event& event);

  std::shared_ptr<Responder> nextResponder() const override;

  // Shown-order stamp used to order windows of one level.
  unsigned long orderStamp() const { return orderStamp_; }

 protected:
  // Showing and hiding a window registers it with the application and
  // sends its root controller the appearance calls.
  void windowVisibilityChanged(bool visible);
  friend class View;

 private:
  WindowLevel level_ = kWindowLevelNormal;
  std::shared_ptr<ViewController> root_;
  unsigned long orderStamp_ = 0;
};

// Lays out and draws (drawRect) every visible window's views where marked.
void prepareWindowsForDisplay();

}  // namespace platform::ui
