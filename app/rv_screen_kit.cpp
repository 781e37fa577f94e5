/*
 * Each maker creates a platform view or control, applies the screens' shared font, colour or image
 * settings and returns it for the caller to place; nothing is added to a view hierarchy here. The
 * remaining helpers read the main screen's size, build a navigation-bar item provider, walk two
 * presentation levels up to dismiss, and turn reply values into label text.
 */
#include "app/rv_screen_kit.h"

#include "app/rv_global_config.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/layers/layer.h"
#include "platform/ui/views/screen.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

// Read from the main screen's bounds on every call, so no size is cached.
double mainScreenWidth() { return ui::Screen::mainScreen().bounds().size.width; }
double mainScreenHeight() { return ui::Screen::mainScreen().bounds().size.height; }

std::shared_ptr<ui::Label> makeLabel(const g::Rect& frame, double fontSize, g::Color textColor,
                                     g::TextAlignment alignment) {
  auto label = ui::View::create<ui::Label>(frame);
  label->setFont(g::Font::systemFont(fontSize));
  label->setTextColor(textColor);
  label->setTextAlignment(alignment);
  return label;
}

std::shared_ptr<ui::ImageView> makeImageView(const g::Rect& frame, const std::string& imageName) {
  auto view = ui::View::create<ui::ImageView>(frame);
  if (!imageName.empty()) view->setImage(g::Image::named(imageName));
  return view;
}

std::shared_ptr<ui::Button> makeThemeButton(const g::Rect& frame, const std::string& title, double fontSize) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(title, ui::kControlStateNormal);
  button->setTitleColor(g::kWhiteColor, ui::kControlStateNormal);
  button->titleLabel()->setFont(g::Font::systemFont(fontSize));
  button->setBackgroundColor(kColorTeal);
  // Per-state background images, sized to the initial frame, are what make the disabled state turn
  // grey; the plain background colour alone would stay teal.
  button->setBackgroundImage(RVGlobalConfig::imageWithColor(kColorTeal, frame.size), ui::kControlStateNormal);
  button->setBackgroundImage(RVGlobalConfig::imageWithColor(kColorDisabledGrey, frame.size),
                             ui::kControlStateDisabled);
  // Clipping is needed for the corner radius below to cut the background image as well.
  button->setClipsToBounds(true);
  button->layer()->setCornerRadius(3);
  return button;
}

std::shared_ptr<ui::View> makeSeparator(const g::Rect& frame) {
  auto line = makeImageView(frame, "seperator");
  // Clear, so only the separator image draws and nothing fills the rest of the frame.
  line->setBackgroundColor(g::kClearColor);
  return line;
}

RVBasicController::MenuItemProvider backButtonOnly(RVBasicController& screen) {
  // Index 0 gets the back button and every other index none. The screen is captured by reference,
  // so the provider must not be called once the screen is gone.
  return [&screen](int index) -> std::shared_ptr<ui::View> { return index == 0 ? screen.addBackButton() : nullptr; };
}

void dismissTwoLevels(ui::ViewController& screen) {
  // Example: A presents B, B presents this screen; below is B, target is A, and A's dismissal
  // closes B and this screen together. With no target, nothing is dismissed.
  std::shared_ptr<ui::ViewController> below = screen.presentingViewController();
  std::shared_ptr<ui::ViewController> target =
      below ? below->presentingViewController()
            : (screen.parentViewController() ? screen.parentViewController()->parentViewController() : nullptr);
  if (target) target->dismissViewController(true);
}

std::string displayText(const platform::base::Value& value) {
  // Only strings and numbers pass through stringValue(); an integer 12 gives "12".
  if (value.isString() || value.isInteger() || value.isDouble()) return value.stringValue();
  return {};
}

// A locker id of 5 gives "5号柜子"; a missing or null id gives "号柜子" alone.
std::string cabinetTitle(const platform::base::Value& lockerId) { return displayText(lockerId) + "号柜子"; }

}  // namespace courier::app
