// A page's markup with only what its text is read from: its text,
// character references, comments, its <title> (the outermost), <script> and
// <style> (with what they hold) as written, and each block element's start
// or end tag as an empty element of its name; every other tag left out.
//
// HTML parsers look end tags up through the elements open, and a few start
// tags too: on a page of stray end tags (`<div></b>` many times over) that
// work grows with the square of the page. In what this leaves, no element
// but <title> stays open past its own start tag, so a parser's work stays
// linear. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// Whether an element's start and end begin lines of a page's text.
bool isTextBlockTag(std::string_view name);

std::string flatHtmlMarkup(std::string_view html);

}  // namespace platform::ui
