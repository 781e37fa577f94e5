/*
 * Builds Font values from system, named or family requests and asks Pango for their metrics. Named
 * requests are matched by substring onto one of three families plus a weight and slant, and
 * families that are not loaded draw with the sans family. Every metric call takes the shared text
 * lock, describes the font, queries the shared measuring context and frees what it made, so
 * nothing is cached between calls.
 */
#include "platform/graphics/font.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/graphics/font_setup.h"

namespace platform::graphics {

namespace {

constexpr const char* kSansFamily = "DejaVu Sans";
constexpr const char* kMonoFamily = "DejaVu Sans Mono";
constexpr const char* kCjkFamily = "WenQuanYi Zen Hei";

double sanitizeSize(double size) {
  // A size of zero (or nonsense) asks for the default, as system fonts do.
  return (std::isfinite(size) && size > 0) ? size : Font::kDefaultPointSize;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  return it != haystack.end();
}

struct Metrics {
  double ascent;
  double descent;
};

Metrics metricsFor(const Font& font) {
  std::lock_guard<std::mutex> lock(detail::textMutex());
  PangoFontDescription* d = detail::describe(font);
  // Asks for English, so faces standing in for other scripts play no part; lineSpacing takes the
  // language instead.
  PangoFontMetrics* m = pango_context_get_metrics(detail::measureContext(), d,
                                                  pango_language_from_string("en"));
  // Dividing by PANGO_SCALE turns Pango units into points.
  const Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                    pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  return out;
}

}  // namespace

Font::Font() : Font("Helvetica", kSansFamily, kDefaultPointSize, FontWeight::Regular, false) {}

Font::Font(std::string name, std::string family, double pointSize, FontWeight weight, bool italic)
    : name_(std::move(name)),
      family_(std::move(family)),
      pointSize_(sanitizeSize(pointSize)),
      weight_(weight),
      italic_(italic) {}

Font Font::systemFont(double size) {
  return Font("Helvetica", kSansFamily, size, FontWeight::Regular, false);
}

Font Font::boldSystemFont(double size) {
  return Font("Helvetica-Bold", kSansFamily, size, FontWeight::Bold, false);
}

Font Font::italicSystemFont(double size) {
  return Font("Helvetica-Oblique", kSansFamily, size, FontWeight::Regular, true);
}

Font Font::named(std::string_view name, double size) {
  std::string_view base = name;
  std::string_view style;
  // Splits at the last dash: "Foo-BoldItalic" gives base "Foo" and style "BoldItalic", so bold and
  // italic. With no dash the style is empty, so the font stays regular and upright.
  if (const auto dash = name.rfind('-'); dash != std::string_view::npos) {
    base = name.substr(0, dash);
    style = name.substr(dash + 1);
  }
  FontWeight weight = FontWeight::Regular;
  // UltraLight is tested before Light because it contains it; "ExtraLight" falls through to Light
  // and "SemiBold" to Bold.
  if (containsIgnoringCase(style, "UltraLight") || containsIgnoringCase(style, "Thin")) {
    weight = FontWeight::UltraLight;
  } else if (containsIgnoringCase(style, "Light")) {
    weight = FontWeight::Light;
  } else if (containsIgnoringCase(style, "Medium")) {
    weight = FontWeight::Medium;
  } else if (containsIgnoringCase(style, "Bold") || containsIgnoringCase(style, "Heavy") ||
             containsIgnoringCase(style, "Black")) {
    weight = FontWeight::Bold;
  }
  const bool italic = containsIgnoringCase(style, "Italic") || containsIgnoringCase(style, "Oblique");
  const char* family = kSansFamily;
  if (containsIgnoringCase(base, "Courier") || containsIgnoringCase(base, "Mono") ||
      containsIgnoringCase(base, "Menlo")) {
    family = kMonoFamily;
  } else if (containsIgnoringCase(base, "PingFang") || containsIgnoringCase(base, "Heiti") ||
             containsIgnoringCase(base, "STHei")) {
    family = kCjkFamily;
  }
  // Keeps the whole requested name, style included, while drawing with the chosen family.
  return Font(std::string(name), family, size, weight, italic);
}

Font Font::ofFamily(std::string_view family, double size, FontWeight weight, bool italic) {
  std::string name(family);
  const bool bold = weight == FontWeight::Bold;
  // Only bold and italic add a suffix, e.g. "Family-BoldItalic"; Light and Medium keep the bare
  // family name.
  if (bold || italic) name += std::string("-") + (bold ? "Bold" : "") + (italic ? "Italic" : "");
  // A family that is not loaded keeps its requested name, weight and slant but draws with the sans
  // family.
  std::string drawnBy = isFamilyInstalled(family) ? std::string(family) : std::string(kSansFamily);
  return Font(std::move(name), std::move(drawnBy), size, weight, italic);
}

bool Font::isFamilyInstalled(std::string_view family) { return detail::familyLoaded(family); }

Font Font::withSize(double size) const {
  Font copy = *this;
  copy.pointSize_ = sanitizeSize(size);
  return copy;
}

double Font::ascender() const { return metricsFor(*this).ascent; }
// Pango's descent is positive below the baseline, so it is negated.
double Font::descender() const { return -metricsFor(*this).descent; }
double Font::lineHeight() const {
  const Metrics m = metricsFor(*this);
  // Ascent plus descent with no line gap; lineSpacing's height may be larger.
  return m.ascent + m.descent;
}

Font::LineSpacing Font::lineSpacing(const char* language) const {
  std::lock_guard<std::mutex> lock(detail::textMutex());
  PangoFontDescription* d = detail::describe(*this);
  PangoFontMetrics* m = pango_context_get_metrics(detail::measureContext(), d,
                                                  pango_language_from_string(language ? language : "en"));
  LineSpacing out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                  pango_font_metrics_get_descent(m) / double(PANGO_SCALE),
                  pango_font_metrics_get_height(m) / double(PANGO_SCALE)};
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  // Height never drops below ascent plus descent: ascent 14, descent 4 and a reported height of 0
  // give 18.
  out.height = std::max(out.height, out.ascent + out.descent);
  return out;
}

double Font::capHeight() const {
  std::lock_guard<std::mutex> lock(detail::textMutex());
  PangoLayout* layout = pango_layout_new(detail::measureContext());
  PangoFontDescription* d = detail::describe(*this);
  pango_layout_set_font_description(layout, d);
  pango_layout_set_text(layout, "H", 1);
  PangoRectangle ink;
  // The ink height of a lone "H" as drawn gives the cap height.
  pango_layout_get_extents(layout, &ink, nullptr);
  pango_font_description_free(d);
  g_object_unref(layout);
  return ink.height / double(PANGO_SCALE);
}

}  // namespace platform::graphics
