#include "platform/ui/content_views/web/web_font_families.h"

#include <array>

#include "platform/base/strings.h"
#include "platform/graphics/font.h"

namespace platform::ui {

namespace {

constexpr const char* kSerif = "Liberation Serif";
constexpr const char* kSans = "Liberation Sans";
constexpr const char* kMetricMono = "Liberation Mono";
constexpr const char* kSystemSans = "DejaVu Sans";
constexpr const char* kSystemMono = "DejaVu Sans Mono";

struct FamilyName {
  std::string_view name;  // lower case
  const char* family;
  // Where `family` is not installed.
  const char* instead;
};

// Names browsers draw in a face of these metrics. Generic monospace is the
// system's monospace face, not Courier's metrics; `sans` and `system-ui`
// are the system's sans-serif face.
constexpr std::array kFamilyNames{
    FamilyName{"serif", kSerif, kSystemSans},
    FamilyName{"times new roman", kSerif, kSystemSans},
    FamilyName{"times", kSerif, kSystemSans},
    FamilyName{"liberation serif", kSerif, kSystemSans},
    FamilyName{"sans-serif", kSans, kSystemSans},
    FamilyName{"arial", kSans, kSystemSans},
    FamilyName{"helvetica", kSans, kSystemSans},
    FamilyName{"liberation sans", kSans, kSystemSans},
    FamilyName{"courier new", kMetricMono, kSystemMono},
    FamilyName{"courier", kMetricMono, kSystemMono},
    FamilyName{"liberation mono", kMetricMono, kSystemMono},
    FamilyName{"monospace", kSystemMono, nullptr},
    FamilyName{"dejavu sans mono", kSystemMono, nullptr},
    FamilyName{"dejavu sans", kSystemSans, nullptr},
    FamilyName{"sans", kSystemSans, nullptr},
    FamilyName{"system-ui", kSystemSans, nullptr},
    FamilyName{"wenquanyi zen hei", "WenQuanYi Zen Hei", nullptr},
};

std::string_view familyNameIn(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\"'";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The family `name` is drawn in, or null when it is not installed.
const char* installedFamily(std::string_view name) {
  const std::string lower = base::asciiToLower(familyNameIn(name));
  for (const FamilyName& known : kFamilyNames) {
    if (known.name != lower) continue;
    return graphics::Font::isFamilyInstalled(known.family) ? known.family : known.instead;
  }
  return nullptr;
}

}  // namespace

std::string webFontFamily(std::string_view families) {
  // Names are split at commas outside quotes (`"Foo, Arial", serif` names
  // two), their quotes taken off, a backslash in quotes escaping what
  // follows, and their white space collapsed.
  std::string name;
  bool space = false;
  const auto add = [&](char c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !name.empty();
      return;
    }
    if (space) name += ' ';
    space = false;
    name += c;
  };
  for (std::size_t at = 0; at <= families.size(); ++at) {
    if (at == families.size() || families[at] == ',') {
      if (const char* family = installedFamily(name)) return family;
      name.clear();
      space = false;
      continue;
    }
    const char c = families[at];
    if (c != '"' && c != '\'') {
      add(c);
      continue;
    }
    for (++at; at < families.size() && families[at] != c; ++at) {
      if (families[at] == '\\' && at + 1 < families.size()) ++at;
      add(families[at]);
    }
    if (at == families.size()) --at;  // an unclosed quote runs to the end: the name still counts
  }
  return installedFamily("serif");
}

}  // namespace platform::ui
