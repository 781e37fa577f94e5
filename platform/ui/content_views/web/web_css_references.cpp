/*
 * Returns the url(...) contents of a CSS text in order. It steps over any that fall inside an
 * @import span given by stylesheetImports, stops at a url( that no bracket closes, and leaves out
 * empty contents.
 */
#include "platform/ui/content_views/web/web_css_references.h"

#include "platform/ui/content_views/web/web_stylesheet_imports.h"

namespace platform::ui {

std::vector<std::string> cssPictureReferences(std::string_view css) {
  std::vector<std::string> out;
  const std::vector<WebStylesheetImport> imports = stylesheetImports(css);
  auto next = imports.begin();
  std::size_t at = 0;
  while ((at = css.find("url(", at)) != std::string_view::npos) {
    // An @import's address names a stylesheet, not a picture.
    while (next != imports.end() && next->to <= at) ++next;
    // A match inside an import resumes the search at that import's end.
    if (next != imports.end() && next->from <= at) {
      at = next->to;
      continue;
    }
    at += 4;
    const std::size_t end = css.find(')', at);
    if (end == std::string_view::npos) break;
    const std::string_view reference = cssUrlContent(css.substr(at, end - at));
    at = end;
    if (!reference.empty()) out.emplace_back(reference);
  }
  return out;
}

}  // namespace platform::ui
