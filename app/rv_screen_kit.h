// Small building blocks the screens share: the application's greys, the
// main screen's size, labels and image views with the screens' usual looks,
// the teal action button with its grey disabled state, the separator line,
// touch actions that hold the screen weakly, the two-level dismissal of a
// screen that closes itself together with the screen below it, and a reply
// value read as display text. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/rv_basic_controller.h"
#include "platform/base/value.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/text.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/table_view.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_controller.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

namespace courier::app {

inline constexpr platform::graphics::Color kColorCaptionGrey = platform::graphics::whiteColor(45.0 / 255);
inline constexpr platform::graphics::Color kColorValueGrey = platform::graphics::whiteColor(95.0 / 255);
inline constexpr platform::graphics::Color kColorDisabledGrey = platform::graphics::whiteColor(215.0 / 255);

double mainScreenWidth();
double mainScreenHeight();

inline double bottomOf(const std::shared_ptr<platform::ui::View>& view) {
  return platform::graphics::maxY(view->frame());
}

std::shared_ptr<platform::ui::Label> makeLabel(
    const platform::graphics::Rect& frame, double fontSize, platform::graphics::Color textColor,
    platform::graphics::TextAlignment alignment = platform::graphics::TextAlignment::Left);
// An image view showing the named resource (nothing for an empty name).
std::shared_ptr<platform::ui::ImageView> makeImageView(const platform::graphics::Rect& frame,
                                                       const std::string& imageName);

// A custom button with a white title of `fontSize`, a teal background (grey
// while disabled) and corners of radius 3.
std::shared_ptr<platform::ui::Button> makeThemeButton(const platform::graphics::Rect& frame, const std::string& title,
                                                      double fontSize);

// The "seperator" image line.
std::shared_ptr<platform::ui::View> makeSeparator(const platform::graphics::Rect& frame);

// Navigation-bar items of a screen with a back button and nothing else.
RVBasicController::MenuItemProvider backButtonOnly(RVBasicController& screen);

// A table of `style` at `frame` in the screen's view, with the screen as its
// data source and delegate (both held weakly).
template <class Screen>
std::shared_ptr<platform::ui::TableView> addScreenTable(Screen& screen, const platform::graphics::Rect& frame,
                                                        platform::ui::TableViewStyle style) {
  auto table = platform::ui::TableView::create(frame, style);
  auto self = std::static_pointer_cast<Screen>(screen.sharedController());
  table->setDataSource(self);
  table->setDelegate(self);
  screen.view()->addSubview(table);
  return table;
}

// Calls `action` on the screen on touch-up-inside while the screen lives.
template <class Screen>
void onTouchUp(platform::ui::Control& control, const std::shared_ptr<Screen>& screen, void (Screen::*action)()) {
  std::weak_ptr<Screen> weak = screen;
  control.addAction([weak, action](platform::ui::Control&) {
    if (auto s = weak.lock()) ((*s).*action)();
  }, platform::ui::kControlEventTouchUpInside);
}

// Asks the presenter of `screen`'s presenter to dismiss what it presented, so
// both close at once; falls back to the parent's parent for a screen that is
// not presented.
void dismissTwoLevels(platform::ui::ViewController& screen);

// A reply value as label text: text as it is, numbers in their decimal form,
// anything else (missing, null, containers) empty, never "(null)".
std::string displayText(const platform::base::Value& value);
// "%@号柜子" with the cabinet number.
std::string cabinetTitle(const platform::base::Value& lockerId);

}  // namespace courier::app
