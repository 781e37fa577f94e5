#include "app/rv_screen_kit.h"

#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

g::Color greyColor(double level) { return {level, level, level, 1}; }

g::Color rgb255(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0, 1}; }

double mainScreenWidth() { return ui::Screen::mainScreen().bounds().size.width; }
double mainScreenHeight() { return ui::Screen::mainScreen().bounds().size.height; }

std::shared_ptr<ui::Label> makeLabel(const g::Rect& frame, double fontSize, double greyLevel,
                                     g::TextAlignment alignment) {
  auto label = ui::View::create<ui::Label>(frame);
  label->setFont(g::Font::systemFont(fontSize));
  label->setTextColor(greyColor(greyLevel));
  label->setTextAlignment(alignment);
  return label;
}

std::shared_ptr<ui::ImageView> makeImageView(const g::Rect& frame, const std::string& imageName) {
  auto view = ui::View::create<ui::ImageView>(frame);
  if (!imageName.empty()) view->setImage(g::Image::named(imageName));
  return view;
}

std::string displayText(const platform::base::Value& value) {
  if (value.isString() || value.isInteger() || value.isDouble()) return value.stringValue();
  return {};
}

std::string cabinetTitle(const platform::base::Value& lockerId) { return displayText(lockerId) + "号柜子"; }

}  // namespace courier::app
