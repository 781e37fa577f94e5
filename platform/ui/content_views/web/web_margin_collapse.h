// Vertical margins collapsed as browsers collapse them, before litehtml
// lays a document out.
//
// litehtml folds a first child's top margin into its parent one level
// deep, but counts it again at every level above (a heading inside three
// divs got its margin four times), and keeps the margins of an empty block
// apart from its neighbours'. Here each run of adjoining margins (a parent's
// top and its first child's, a block's bottom and the next one's top, both
// edges of an empty block, a last child's bottom and its parent's) is
// combined into one of them, the largest positive plus the most negative,
// and the others set to zero, so that litehtml finds nothing left to fold.
// A block that clears a float gives its top margin to the space above it
// (litehtml would add it below the float); a first child whose floats all
// came before its parent's margins gives it to the parent, so that it
// collapses through where no float reaches that low.
#pragma once

#include <litehtml/litehtml.h>

namespace platform::ui {

struct WebMarginOptions {
  // The part continues a page cut above it: the margin its first blocks
  // bring up to the body is the one the part above ends with, and is
  // dropped.
  bool continuesFromAbove = false;
  // The part is followed by another: the margin its last blocks bring down
  // to the body ends it.
  bool continuesBelow = false;
};

// Rewrites the specified vertical margins of `root`'s tree; call after the
// document is parsed (styles applied) and before it is rendered.
void collapseWebMargins(const litehtml::element::ptr& root, WebMarginOptions options = {});

}  // namespace platform::ui
