#include "platform/graphics/font_setup.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace platform::graphics::detail {

namespace {

// The faces text may use. Only these are loaded, so layout does not depend
// on what else a machine has installed; Chinese falls back to the CJK face
// and emoji to the colour emoji face because each is the only one covering
// those characters.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    // Faces with the metrics of the serif, sans-serif and monospace faces
    // web pages are written for, which desktop browsers on Debian draw them
    // with (web pages only: the system font stays DejaVu).
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

// Rules the pinned configuration needs, as a desktop's own configuration
// carries them:
// - The CJK face has no bold style, so bold requests that land on a face
//   lighter than bold (Chinese in a bold title) get it emboldened. Faces with
//   a real bold weight match that instead, and regular requests are
//   untouched; colour emoji are pictures and stay as drawn.
// - Neither the monospace nor the CJK face has an italic style, so italic
//   requests that land on an upright face get it slanted (a synthetic
//   oblique, as browsers draw them); colour emoji stay upright.
// - Pango asks for the family "emoji" for runs in emoji presentation; without
//   the alias the first face covering the character wins, and the text face
//   has black outline glyphs for many emoji.
// - The colour emoji face holds bitmaps of one size only; they are scaled to
//   the size asked for, or they draw several times too large.
constexpr const char* kConfigRules = R"(<?xml version="1.0"?>
<fontconfig>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <test name="color" compare="eq"><bool>false</bool></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
  <match target="font">
    <test name="slant" compare="eq"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <test name="color" compare="eq"><bool>false</bool></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix>
      </times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
  </match>
  <alias binding="same">
    <family>emoji</family>
    <prefer><family>Noto Color Emoji</family></prefer>
  </alias>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide>
        <name target="pattern">pixelsize</name>
        <name target="font">pixelsize</name>
      </divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times>
        <name>matrix</name>
        <matrix>
          <name>pixelsizefixupfactor</name> <double>0</double>
          <double>0</double> <name>pixelsizefixupfactor</name>
        </matrix>
      </times>
    </edit>
    <edit name="size" mode="assign">
      <divide><name>size</name><name>pixelsizefixupfactor</name></divide>
    </edit>
  </match>
</fontconfig>
)";

FcConfig* pinnedConfig() {
  static FcConfig* const config = [] {
    FcConfig* c = FcConfigCreate();
    int added = 0;
    std::error_code ec;
    for (const char* file : kFontFiles) {
      if (std::filesystem::is_regular_file(file, ec) &&
          FcConfigAppFontAddFile(c, reinterpret_cast<const FcChar8*>(file))) {
        ++added;
      }
    }
    if (added == 0) {
      // Without the packaged faces, any installed font beats no text.
      FcConfigDestroy(c);
      c = FcInitLoadConfigAndFonts();
    } else {
      FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kConfigRules), FcTrue);
    }
    return c;
  }();
  return config;
}

cairo_font_options_t* renderingOptions() {
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return o;
  }();
  return options;
}

// Pango objects are not thread-safe and share font faces through Cairo and
// FreeType underneath, so one font map serves the process and every text
// operation holds textMutex().
struct SharedPango {
  PangoFontMap* fontMap = nullptr;
  PangoContext* measure = nullptr;

  SharedPango() {
    fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), pinnedConfig());
    measure = pango_font_map_create_context(fontMap);
    configure(measure);
  }

  static void configure(PangoContext* context) {
    pango_cairo_context_set_font_options(context, renderingOptions());
    pango_cairo_context_set_resolution(context, 72.0);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_language(context, pango_language_from_string("en"));
  }
};

// Created once and kept for the life of the process: threads may still lay
// out text while static objects are being destroyed.
SharedPango& sharedPango() {
  static SharedPango* pango = new SharedPango();
  return *pango;
}

PangoWeight toPango(FontWeight w) {
  switch (w) {
    // DejaVu's light face is ExtraLight; ask for it by its own weight so
    // the match does not tie with the regular face.
    case FontWeight::UltraLight:
    case FontWeight::Light: return PANGO_WEIGHT_ULTRALIGHT;
    case FontWeight::Regular: return PANGO_WEIGHT_NORMAL;
    case FontWeight::Medium: return PANGO_WEIGHT_MEDIUM;
    case FontWeight::Bold: return PANGO_WEIGHT_BOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

}  // namespace

std::mutex& textMutex() {
  static std::mutex mutex;
  return mutex;
}

PangoContext* measureContext() { return sharedPango().measure; }

PangoContext* newPangoContext() {
  PangoContext* context = pango_font_map_create_context(sharedPango().fontMap);
  SharedPango::configure(context);
  return context;
}

bool familyLoaded(std::string_view family) {
  static const std::vector<std::string> families = [] {
    std::vector<std::string> names;
    FcFontSet* fonts = FcConfigGetFonts(pinnedConfig(), FcSetApplication);
    if (!fonts) fonts = FcConfigGetFonts(pinnedConfig(), FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
      FcChar8* name = nullptr;
      for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        names.emplace_back(reinterpret_cast<const char*>(name));
      }
    }
    return names;
  }();
  auto sameIgnoringCase = [&](const std::string& name) {
    return std::equal(name.begin(), name.end(), family.begin(), family.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
  };
  return std::any_of(families.begin(), families.end(), sameIgnoringCase);
}

PangoFontDescription* describe(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.familyName().c_str());
  pango_font_description_set_weight(d, toPango(font.weight()));
  pango_font_description_set_style(d, font.italic() ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
  const double size = std::isfinite(font.pointSize()) && font.pointSize() > 0 ? font.pointSize() : 0;
  pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
  return d;
}

}  // namespace platform::graphics::detail
