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
  while (!families.empty()) {
    const auto comma = families.find(',');
    if (const char* family = installedFamily(families.substr(0, comma))) return family;
    if (comma == std::string_view::npos) break;
    families.remove_prefix(comma + 1);
  }
  return installedFamily("serif");
}

}  // namespace platform::ui
