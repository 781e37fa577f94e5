#include "platform/ui/content_views/web/web_css_references.h"

namespace platform::ui {

std::vector<std::string> cssPictureReferences(std::string_view css) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = css.find("url(", at)) != std::string_view::npos) {
    const std::size_t start = at;
    at += 4;
    const std::size_t end = css.find(')', at);
    if (end == std::string_view::npos) break;
    std::string_view reference = css.substr(at, end - at);
    at = end;
    // An @import's url() names a stylesheet.
    const std::size_t rule = css.rfind('@', start);
    if (rule != std::string_view::npos && css.compare(rule, 7, "@import") == 0 &&
        css.substr(rule, start - rule).find_first_of(";{}") == std::string_view::npos) {
      continue;
    }
    while (!reference.empty() && (reference.front() == ' ' || reference.front() == '"' || reference.front() == '\'')) {
      reference.remove_prefix(1);
    }
    while (!reference.empty() && (reference.back() == ' ' || reference.back() == '"' || reference.back() == '\'')) {
      reference.remove_suffix(1);
    }
    if (!reference.empty()) out.emplace_back(reference);
  }
  return out;
}

}  // namespace platform::ui
