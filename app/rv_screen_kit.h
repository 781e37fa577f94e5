// Small builders the screens share: the main screen's width, the greys of
// the application, labels and image views with the screens' usual looks,
// and a reply value read as display text. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/base/value.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/text.h"

namespace platform::ui {
class ImageView;
class Label;
class View;
}  // namespace platform::ui

namespace courier::app {

inline constexpr double kCaptionGreyLevel = 45.0 / 255;
inline constexpr double kValueGreyLevel = 95.0 / 255;

platform::graphics::Color greyColor(double level);
// Red, green and blue out of 255.
platform::graphics::Color rgb255(int red, int green, int blue);
double mainScreenWidth();
double mainScreenHeight();

std::shared_ptr<platform::ui::Label> makeLabel(
    const platform::graphics::Rect& frame, double fontSize, double greyLevel,
    platform::graphics::TextAlignment alignment = platform::graphics::TextAlignment::Left);
// An image view showing the named resource (nothing for an empty name).
std::shared_ptr<platform::ui::ImageView> makeImageView(const platform::graphics::Rect& frame,
                                                       const std::string& imageName);

// A reply value as label text: text as it is, numbers in their decimal form,
// anything else (missing, null, containers) empty, never "(null)".
std::string displayText(const platform::base::Value& value);
// "%@号柜子" with the cabinet number.
std::string cabinetTitle(const platform::base::Value& lockerId);

}  // namespace courier::app
