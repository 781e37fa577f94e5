// Text in the generic monospace family at browsers' size for it.
//
// Browsers give the generic `monospace` family a size of its own: 13 px
// where other text has 16, for every size the page derives from the
// default (no size set, a size keyword, or em and percentages of such a
// size), so that code in a <pre> is smaller than the text around it. A
// size the page sets in absolute units, and what derives from it, stays.
// litehtml sizes every family alike; here the sizes are put right after a
// document is parsed (styles applied) and before it is laid out.
//
// Worker thread, on a part's tree.
#pragma once

#include <litehtml/litehtml.h>

namespace platform::ui {

// The default size of the generic monospace family, in pixels (others'
// is the container's default, 16).
inline constexpr int kWebMonospaceFontSize = 13;

void applyMonospaceSizes(const litehtml::element::ptr& root, int defaultFontSize);

}  // namespace platform::ui
