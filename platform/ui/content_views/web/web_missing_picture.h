// What stands in for a picture that did not come (broken, refused, over
// the page's budget), as browsers show it: a small broken-picture mark and
// the alt text after it, in the line. A picture the page gave a width and
// a height is a box of exactly that size, the text wrapping inside: on a
// page in quirks mode (no or an old doctype) always, framed with a thin
// border and standing as a picture would; on others only where the page
// makes it a block or an inline block.
//
// Worker thread, while litehtml parses a part; the mark is drawn where the
// part is drawn.
#pragma once

#include <litehtml/litehtml.h>

#include <memory>

#include "platform/graphics/context.h"

namespace platform::ui {

// Marks the stand-ins that are not boxes on their own: the default
// stylesheet keeps them in the line.
inline constexpr const char* kMissingPictureAttribute = "data-missing-picture";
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
