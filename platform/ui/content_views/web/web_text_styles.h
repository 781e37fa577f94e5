// Text styles as browsers compute them, where litehtml differs; set after a
// document is parsed (styles applied) and before it is laid out:
// - the generic `monospace` family has a size of its own: 13 px where other
//   text has 16, for every size the page derives from the default (no size
//   set, a size keyword, or em and percentages of such a size); a size set
//   in absolute units, and what derives from it, stays;
// - sizes keep their fractions (90 % of 14 px is 12.6 px): litehtml holds a
//   size in whole pixels, so the size an element is drawn at reaches the
//   container in the font's weight (webFontOfWeight);
// - `line-height: normal` is the font's own line spacing, the taller one of
//   the Chinese face for an element whose own text holds Chinese;
// - a line height in em or percent is inherited as the length it came to,
//   only a number as a factor;
// - `overflow` is ignored on inline elements (it applies to blocks only);
// - `vertical-align: super` and `sub` raise and lower the text, and its
//   line grows to hold it.
//
// Worker thread, on a part's tree.
#pragma once

#include <litehtml/litehtml.h>

#include <optional>

namespace platform::ui {

// The default size of the generic monospace family, in pixels (others'
// is the container's default, 16).
inline constexpr int kWebMonospaceFontSize = 13;

void applyWebTextStyles(const litehtml::element::ptr& root, int defaultFontSize);

// What a font weight set here tells the container: the size to draw at,
// whether bold, and whether its line spacing is the Chinese face's. A
// weight the page set itself tells nothing.
struct WebFontOfWeight {
  double size = 0;
  bool bold = false;
  bool chineseLine = false;
};
int webFontWeight(const WebFontOfWeight& font);
std::optional<WebFontOfWeight> webFontOfWeight(int weight);

}  // namespace platform::ui
