// Where the tokens of a page's markup end, as an HTML5 parser (gumbo, and
// the browsers) reads them. Our own readers of a page's bytes (the nesting
// pre-check, the text-only flattener) skip comments, tags and raw text by
// these, so that they never take for markup what the parser takes for
// text, nor skip what it takes for markup.
//
// Offsets are bytes of `html`. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::ui {

// HTML's white space between a tag's parts (a carriage return included:
// the parser reads it as a line feed).
inline bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Past the end of the comment whose "<!--" is at `at`: its "-->" or "--!>",
// or at once for "<!-->" and "<!--->"; the page's end when none comes.
std::size_t htmlCommentEnd(std::string_view html, std::size_t at);

// Past the ">" of a bogus comment ("<!x", "<?x", "</" and no letter) or a
// doctype at `at`; the page's end when none comes.
std::size_t htmlBogusCommentEnd(std::string_view html, std::size_t at);

// Where the name of a tag starting at `nameStart` (the letter after "<" or
// "</") ends: at white space, "/" or ">". Every other byte is the name's.
std::size_t htmlTagNameEnd(std::string_view html, std::size_t nameStart);

struct HtmlTagEnd {
  std::size_t end = std::string_view::npos;  // past its ">"; npos when the page ends first
  bool selfClosing = false;                  // ended "/>" (outside any attribute's value)
};

// Where the tag whose name ends at `nameEnd` ends: its attributes read as
// the parser reads them, a quote opening a value only right after "=". A
// tag the page ends inside is dropped by the parser with what follows.
HtmlTagEnd htmlTagEnd(std::string_view html, std::size_t nameEnd);

// Where the end tag of the raw text or RCDATA element `name` (lower case)
// starts, from `from`: "</name" followed by white space, "/" or ">", in any
// case; npos when none does (the element holds the rest of the page).
std::size_t htmlRawTextEnd(std::string_view html, std::size_t from, std::string_view name);

}  // namespace platform::ui
