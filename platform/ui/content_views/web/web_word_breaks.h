// Long words broken where `overflow-wrap`/`word-wrap` is `break-word` (or
// `anywhere`) and the word is wider than the block that holds it: cut
// between characters into pieces that each fit a whole line, which
// litehtml (it knows neither property) then lays out as words a line may
// end between. Text that does not wrap, and words that carry or ride on
// glued words (web_line_breaks.h), stay whole.
//
// Worker thread, on a part's tree.
#pragma once

#include <litehtml/litehtml.h>

#include <string>

namespace platform::ui {

// A style property's value as a keyword to compare: lower case, with no
// blanks and no !important mark; empty for none.
std::string webStyleKeyword(const char* value);

// Breaks each word under `element` wider than `width` pixels, where its
// element lets it. Counts the pieces made into `pieces` and stops making
// them at a bound (each piece is one more element); true when a word was
// broken.
bool breakLongWords(const litehtml::element::ptr& element, int width, int& pieces);

// After a layout: breaks each word wider than the block it is laid out in
// (its content width), where its element lets it. True when one was
// broken, and the tree is to be laid out again.
bool breakOverflowingWords(const litehtml::element::ptr& root);

}  // namespace platform::ui
