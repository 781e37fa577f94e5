/*
 * Shared form helpers. makeThemeButton builds a button whose normal and disabled looks are
 * solid-colour images at the frame's size. backButtonOnly returns a navigation item provider,
 * makeSeparator returns an image line, and dismissTwoLevels closes a screen together with the one
 * beneath it in a single dismissal.
 */
#include "app/rv_form_kit.h"

#include "app/rv_basic_controller.h"
#include "app/rv_global_config.h"
#include "platform/graphics/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::shared_ptr<ui::Button> makeThemeButton(const g::Rect& frame, const std::string& title, double fontSize) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(title, ui::kControlStateNormal);
  button->setTitleColor(g::kWhiteColor, ui::kControlStateNormal);
  button->titleLabel()->setFont(g::Font::systemFont(fontSize));
  button->setBackgroundColor(kColorTeal);
  button->setBackgroundImage(RVGlobalConfig::imageWithColor(kColorTeal, frame.size), ui::kControlStateNormal);
  // The disabled state has its own grey image, so setEnabled alone switches the button's look.
  button->setBackgroundImage(RVGlobalConfig::imageWithColor(kColorDisabledGrey, frame.size),
                             ui::kControlStateDisabled);
  button->setClipsToBounds(true);
  button->layer()->setCornerRadius(3);
  return button;
}

RVBasicController::MenuItemProvider backButtonOnly(RVBasicController& screen) {
  // The provider captures the screen by reference, so it must not outlive the screen. Index 0
  // yields the back button and every other index yields no view.
  return [&screen](int index) -> std::shared_ptr<ui::View> { return index == 0 ? screen.addBackButton() : nullptr; };
}

std::shared_ptr<ui::View> makeSeparator(const g::Rect& frame) {
  auto line = ui::View::create<ui::ImageView>(frame);
  line->setImage(g::Image::named("seperator"));
  line->setBackgroundColor(g::kClearColor);
  return line;
}

void dismissTwoLevels(ui::ViewController& screen) {
  std::shared_ptr<ui::ViewController> below = screen.presentingViewController();
  // A presented screen asks its presenter's presenter to dismiss, which takes both presented
  // levels down at once. With no presenter, the grandparent in the containment chain is used; if
  // there is none, nothing happens.
  std::shared_ptr<ui::ViewController> target =
      below ? below->presentingViewController()
            : (screen.parentViewController() ? screen.parentViewController()->parentViewController() : nullptr);
  if (target) target->dismissViewController(true);
}

}  // namespace courier::app
