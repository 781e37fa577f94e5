// The second half of line breaking across tags (web_line_breaks.h), once
// litehtml has made a part's lines.
//
// Worker thread, on a part's tree before it is handed over.
#pragma once

#include <litehtml/litehtml.h>

namespace platform::ui {

// Words glued across tags (web_line_breaks.h) are laid out as one: the
// first as wide as all of them, those riding on it with no width. Once the
// lines are made, each is given back its own width and place, one after
// the other from where the first begins, so that backgrounds, underlines
// and taps fall on the words they belong to; where the first is wider than
// its line, litehtml started the next line with the others, which are put
// back at its end. The first measured the others in its own font: what the
// words come out wider (a word in <code> glued to a quote) moves the rest
// of their line along.
void placeGluedWords(const litehtml::element::ptr& root, litehtml::document_container& container);

}  // namespace platform::ui
