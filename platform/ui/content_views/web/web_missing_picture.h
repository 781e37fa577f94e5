// What stands in for a picture that did not come (broken, refused, over
// the page's budget), as browsers show it: its alt text in the line, or,
// when the page gave the picture a width and a height, a box of that size
// with a thin border and the alt text inside it.
//
// Worker thread, while litehtml parses a part.
#pragma once

#include <litehtml/litehtml.h>

#include <memory>

namespace platform::ui {

// The element standing for the <img> with `attributes`; null when it has
// no alt text (litehtml's own picture element then keeps its place).
std::shared_ptr<litehtml::element> makeMissingPicture(const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& document);

}  // namespace platform::ui
