// RGBA colour with double components in 0..1 (not premultiplied).
// Value type; any thread.
#pragma once

namespace platform::graphics {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color makeColor(double red, double green, double blue, double alpha = 1.0) {
  return Color{red, green, blue, alpha};
}
// A grey: white level 0 is black, 1 is white.
constexpr Color whiteColor(double white, double alpha = 1.0) {
  return Color{white, white, white, alpha};
}
// From 0-255 channel values, as designers hand them over.
constexpr Color colorFromRGB255(int red, int green, int blue, double alpha = 1.0) {
  return Color{red / 255.0, green / 255.0, blue / 255.0, alpha};
}
constexpr Color withAlpha(const Color& c, double alpha) {
  return Color{c.red, c.green, c.blue, alpha};
}
// Channels clamped into 0..1 (NaN becomes 0).
Color clamped(const Color& c);
// Componentwise comparison within `tolerance` (per channel, in 0..1 units).
bool nearlyEqual(const Color& a, const Color& b, double tolerance = 1.0 / 255.0);

inline constexpr Color kClearColor{0, 0, 0, 0};
inline constexpr Color kBlackColor{0, 0, 0, 1};
inline constexpr Color kWhiteColor{1, 1, 1, 1};
inline constexpr Color kDarkGrayColor{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};
inline constexpr Color kGrayColor{0.5, 0.5, 0.5, 1};
inline constexpr Color kLightGrayColor{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
inline constexpr Color kRedColor{1, 0, 0, 1};
inline constexpr Color kGreenColor{0, 1, 0, 1};
inline constexpr Color kBlueColor{0, 0, 1, 1};
inline constexpr Color kCyanColor{0, 1, 1, 1};
inline constexpr Color kYellowColor{1, 1, 0, 1};
inline constexpr Color kMagentaColor{1, 0, 1, 1};
inline constexpr Color kOrangeColor{1, 0.5, 0, 1};
inline constexpr Color kPurpleColor{0.5, 0, 0.5, 1};
inline constexpr Color kBrownColor{0.6, 0.4, 0.2, 1};

}  // namespace platform::graphics
