// The web view's own stylesheet: how elements look before a page's styles
// apply (block elements, headings, lists, tables, links, form fields).
#pragma once

namespace platform::ui {

extern const char* const kWebDefaultStylesheet;

}  // namespace platform::ui
