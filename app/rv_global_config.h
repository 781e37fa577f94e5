// RVGlobalConfig: stateless helpers the screens share: single-colour images,
// text measurement, table separator margins, input acceptors for text fields,
// mobile-number checks, telephone calls, relative time and distance texts,
// and the JPEG conversion of the avatar. Main thread only (fonts, calendar and
// images are used as the screens use them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/value.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/text_editing.h"

namespace platform::ui {
class TableView;
class TableViewCell;
}  // namespace platform::ui

namespace courier::app {

// Entry 0: whether the field may apply the change; entry 1: whether the text
// after the change is long enough to enable the screen's action button.
using RVInputAcceptance = std::array<bool, 2>;

// The JPEG limits of imageToJPG.
inline constexpr double kJPEGLimitSide = 1334;
inline constexpr std::size_t kJPEGLimitBytes = 512000;

class RVGlobalConfig {
 public:
  RVGlobalConfig() = delete;

  static platform::graphics::Image imageWithColor(platform::graphics::Color color, platform::graphics::Size size);

  static double widthForStringWithDefault(const std::string& text, int fontSize);
  static double widthForStringWithBold(const std::string& text, int fontSize);
  static double heightForStringWithDefault(const std::string& text, double fontSize, double width);
  static double heightForStringWithBold(const std::string& text, double fontSize, double width);

  static void TableModifyMargin(platform::ui::TableView& table, float margin);
  static void TableCellModifyMargin(platform::ui::TableViewCell& cell, float margin);

  // `range` is in UTF-16 units of `text`; lengths count UTF-16 units.
  static RVInputAcceptance commonInputAccept(long minimum, long maximum, const std::string& text,
                                             platform::ui::TextRange range, const std::string& replacement);
  static RVInputAcceptance userPhoneInputAccept(const std::string& text, platform::ui::TextRange range,
                                                const std::string& replacement);
  static bool userPhoneInputEnable(const std::string& text);
  static RVInputAcceptance userNickInputAccept(const std::string& text, platform::ui::TextRange range,
                                               const std::string& replacement);
  static bool userNickInputEnable(const std::string& text);
  static RVInputAcceptance userPasswdInputAccept(const std::string& text, platform::ui::TextRange range,
                                                 const std::string& replacement);
  static bool userPasswdInputEnable(const std::string& text);

  static bool isMobileNum(const std::string& text);
  // Opens "tel://<number without '-'>" through the application.
  static void callTelephone(const std::string& number);

  // "yyyy-MM-dd HH:mm:ss[.fraction]" relative to now ("刚刚", "%@分钟前",
  // "昨天 %@" ...). A text not of that form comes back as it is.
  static std::string compareCurrentTime(const std::string& dateText);
  // [compareCurrentTime(second), difference / 33177600, / 1036800, / 86400,
  // / 3600] with the difference first - second in whole seconds.
  static platform::base::Value compareTime(const std::string& first, const std::string& second);
  static platform::base::DateComponents getDateComponents(platform::base::Date date);
  // Kilometres as text: "%d米" below 1, "%1f公里" below 100, else "很远".
  static std::string compareCurrentDistance(const std::string& kilometres);

  // JPEG data of at most kJPEGLimitBytes (quality 0.5), or the image scaled so
  // that its longer side is kJPEGLimitSide when it is at least that long.
  static std::vector<std::uint8_t> imageToJPG(const platform::graphics::Image& image);

  static void clearCommunityCache() {}
};

}  // namespace courier::app
