/*
 * Scans CSS text for @import rules and returns each one's reference with the byte range of its
 * rule, from the '@' to just past its semicolon, or to the text's end when none follows. The
 * reference comes from a url(...) or a quoted string, and an unclosed url( or quote stops the scan
 * there.
 */
#include "platform/ui/content_views/web/web_stylesheet_imports.h"

#include <cctype>

namespace platform::ui {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when the text at `at` matches `lower` ignoring the text's case; `lower` must itself be
// lowercase, and a match that would run past the end fails.
bool startsWithLowered(std::string_view text, std::size_t at, std::string_view lower) {
  if (at + lower.size() > text.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != lower[i]) return false;
  }
  return true;
}

bool isSpaceOrQuote(char c) { return isSpace(c) || c == '"' || c == '\''; }

}  // namespace

std::string_view cssUrlContent(std::string_view inside) {
  while (!inside.empty() && isSpaceOrQuote(inside.front())) inside.remove_prefix(1);
  while (!inside.empty() && isSpaceOrQuote(inside.back())) inside.remove_suffix(1);
  return inside;
}

std::vector<WebStylesheetImport> stylesheetImports(std::string_view css) {
  std::vector<WebStylesheetImport> imports;
  std::size_t at = 0;
  while ((at = css.find('@', at)) != std::string_view::npos) {
    // `at` moves past the '@' first, so a rule that is not an import, or names no reference,
    // resumes the search just after its '@'.
    const std::size_t rule = at++;
    if (!startsWithLowered(css, at, "import")) continue;
    std::size_t i = at + 6;
    while (i < css.size() && isSpace(css[i])) ++i;
    std::string_view reference;
    if (startsWithLowered(css, i, "url(")) {
      i += 4;
      const std::size_t end = css.find(')', i);
      if (end == std::string_view::npos) break;
      reference = cssUrlContent(css.substr(i, end - i));
      i = end + 1;
    } else if (i < css.size() && (css[i] == '"' || css[i] == '\'')) {
      const std::size_t end = css.find(css[i], i + 1);
      if (end == std::string_view::npos) break;
      reference = css.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      continue;
    }
    const std::size_t semicolon = css.find(';', i);
    const std::size_t to = semicolon == std::string_view::npos ? css.size() : semicolon + 1;
    // An empty reference such as url("") is not kept, but the scan still goes on after its rule.
    if (!reference.empty()) imports.push_back({std::string(reference), rule, to});
    at = to;
  }
  return imports;
}

}  // namespace platform::ui
