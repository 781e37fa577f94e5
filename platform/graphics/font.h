// A font: family, weight, slant and size in points, with its metrics.
// Value type; any thread. Fonts come from a fixed set of installed faces
// (Latin faces plus a CJK face that Chinese text falls back to), so text
// measures the same on every machine that has the graphics packages.
#pragma once

#include <string>
#include <string_view>

namespace platform::graphics {

enum class FontWeight { UltraLight, Light, Regular, Medium, Bold };

class Font {
 public:
  // The system font at 17 points.
  Font();

  static Font systemFont(double pointSize);
  static Font boldSystemFont(double pointSize);
  static Font italicSystemFont(double pointSize);
  // A face by name, e.g. "HelveticaNeue-Bold", "HelveticaNeue-Light",
  // "Helvetica", "Courier"; a "-Bold"/"-Light"/"-Medium"/"-Italic" suffix
  // picks the weight and slant. Unknown names map to the system font with
  // the weight the suffix names.
  static Font named(std::string_view name, double pointSize);
  // A face of an installed family by the family's own name ("Liberation
  // Serif"), for text that names its families (a web page); named after
  // the family and its style ("Liberation Serif-BoldItalic"). A family
  // that is not installed draws as the system font does.
  static Font ofFamily(std::string_view family, double pointSize, FontWeight weight, bool italic);
  // Whether text may be drawn in `family` (exact name, any case).
  static bool isFamilyInstalled(std::string_view family);

  // The size used when a caller passes no size (and for Font()).
  static constexpr double kDefaultPointSize = 17.0;

  Font withSize(double pointSize) const;

  const std::string& fontName() const { return name_; }
  // The installed family that draws this font (e.g. "DejaVu Sans").
  const std::string& familyName() const { return family_; }
  double pointSize() const { return pointSize_; }
  FontWeight weight() const { return weight_; }
  bool italic() const { return italic_; }

  // Metrics in points, from the installed face at this size.
  double ascender() const;   // above the baseline, positive
  double descender() const;  // below the baseline, negative
  double lineHeight() const; // distance from one baseline to the next
  // The face's own line spacing (ascent, descent and line gap) for text in
  // `language` ("en", "zh"), the faces drawing it in its place included:
  // the tallest of them.
  struct LineSpacing {
    double ascent = 0;
    double descent = 0;  // positive
    double height = 0;
  };
  LineSpacing lineSpacing(const char* language) const;
  double capHeight() const;

  friend bool operator==(const Font&, const Font&) = default;

 private:
  Font(std::string name, std::string family, double pointSize, FontWeight weight, bool italic);

  std::string name_;
  std::string family_;
  double pointSize_ = kDefaultPointSize;
  FontWeight weight_ = FontWeight::Regular;
  bool italic_ = false;
};

}  // namespace platform::graphics
