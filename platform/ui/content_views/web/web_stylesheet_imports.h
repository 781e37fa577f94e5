// The stylesheets a stylesheet imports (`@import url(...)` and
// `@import "..."`), as litehtml reads them. A page's sheets are fetched
// before layout with those they import, to this depth; litehtml, which
// parses an imported sheet inside the one importing it, is handed each
// sheet once per part and none deeper, so that a sheet importing itself (or
// a loop of them) ends. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// How many stylesheets deep a page's styles go: a linked sheet or a
// <style> block's import is the first level.
inline constexpr int kWebStylesheetImportDepth = 5;

struct WebStylesheetImport {
  std::string reference;  // as written
  std::size_t from = 0;   // the rule, `@import` to its end
  std::size_t to = 0;
};

std::vector<WebStylesheetImport> stylesheetImports(std::string_view css);

// What a `url(...)` holds, without the white space and quotes around it.
std::string_view cssUrlContent(std::string_view inside);

}  // namespace platform::ui
