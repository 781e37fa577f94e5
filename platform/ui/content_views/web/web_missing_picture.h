// What stands in for a picture that did not come (broken, refused, over
// the page's budget), as browsers show it: a small broken-picture mark and
// the alt text after it, in the line; when the page gave the picture a
// width and a height, in a box of exactly that size, the text wrapping
// inside. Browsers frame that box with a thin border only on a page laid
// out in quirks mode (no or an old doctype).
//
// Worker thread, while litehtml parses a part; the mark is drawn where the
// part is drawn.
#pragma once

#include <litehtml/litehtml.h>

#include <memory>

#include "platform/graphics/context.h"

namespace platform::ui {

// The side of the broken-picture mark, in CSS pixels.
inline constexpr int kMissingPictureMarkSide = 16;

// The element standing for the <img> with `attributes`; null when it has
// no alt text (litehtml's own picture element then keeps its place).
std::shared_ptr<litehtml::element> makeMissingPicture(const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& document,
                                                      bool quirksMode);

// Draws the broken-picture mark in `box`: a sheet with a folded corner
// holding a landscape, torn across.
void drawMissingPictureMark(graphics::Context& context, const graphics::Rect& box);

}  // namespace platform::ui
