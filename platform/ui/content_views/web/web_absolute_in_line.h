// An absolutely placed element written inside a line of text, with no
// `top` or `bottom`, starts in that line, as browsers place it: litehtml
// starts it on the line below. With no `left` or `right` either, it starts
// where the text after it goes on. One written as a block keeps the line
// below, as in browsers.
//
// Worker thread, on a part's tree after its layout.
#pragma once

#include <litehtml/litehtml.h>

namespace platform::ui {

void placeAbsoluteElementsInTheirLine(const litehtml::element::ptr& root);

}  // namespace platform::ui
