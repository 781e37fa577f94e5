/*
 * Helpers that the alert view and the action sheet share. They build their row buttons, put their
 * box in an alert-level window that dims the screen, close that window, and bind Escape to their
 * cancel action.
 */
#include "platform/ui/controllers/dialog_support.h"

#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/accessibility_actions.h"
#include "platform/ui/views/screen.h"
#include "platform/ui/views/window.h"

namespace platform::ui {

std::shared_ptr<Button> makeDialogButton(const std::string& title, const graphics::Font& font,
                                         graphics::Color background, std::function<void()> tapped) {
  auto button = Button::buttonWithType(ButtonType::System);
  button->setTitle(title, kControlStateNormal);
  button->titleLabel()->setFont(font);
  button->setBackgroundColor(background);
  button->layer()->setBorderColor(graphics::makeColor(0.8, 0.8, 0.8));
  button->layer()->setBorderWidth(0.5);
  // The closure owns `tapped` and fires only on touch-up inside.
  button->addAction([tapped = std::move(tapped)](Control&) { tapped(); }, kControlEventTouchUpInside);
  return button;
}

std::shared_ptr<Window> makeDimmedWindow(const std::shared_ptr<View>& content) {
  // The window covers the main screen's bounds, and its 40% black background dims everything below
  // it.
  auto window = View::create<Window>(Screen::mainScreen().bounds());
  window->setWindowLevel(kWindowLevelAlert);
  window->setBackgroundColor(graphics::makeColor(0, 0, 0, 0.4));
  window->addSubview(content);
  return window;
}

void closeDimmedWindow(std::shared_ptr<Window>& window) {
  // A null window is accepted, so closing twice does no harm.
  if (!window) return;
  // The window is hidden before the reference is dropped, so it leaves the screen even if
  // something else still holds it.
  window->setHidden(true);
  window.reset();
}

void offerCancelByEscape(View& dialog, const std::optional<std::string>& title, std::function<bool()> cancel) {
  // Any earlier Escape action is removed first, so calling this again replaces it rather than
  // adding another.
  for (const auto& action : accessibilityCustomActions(dialog)) {
    if (action.key == AccessibilityActionKey::Escape) removeAccessibilityCustomAction(dialog, action.name);
  }
  // Without a title the old Escape action is still removed and no new one is added.
  if (title) addAccessibilityCustomAction(dialog, {*title, std::move(cancel), AccessibilityActionKey::Escape});
}

}  // namespace platform::ui
