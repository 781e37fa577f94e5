// A page's markup with only what its text is read from: its text (a `<` in
// it written `&lt;`), character references, the text of its first <title>
// and each block element's start or end tag as an empty element of its
// name, every tag written `<name>` or `</name>` and nothing else; comments,
// declarations, scripts, styles and every other tag left out. The page is
// read as an HTML5 parser reads it (html_tokens.h): a tag's name runs to
// white space, "/" or ">", a comment ends at "-->" or "--!>", a title's
// text is text to its end tag.
//
// HTML parsers look end tags up through the elements open, and a few start
// tags too: on a page of stray end tags (`<div></b>` many times over) that
// work grows with the square of the page. In what this leaves, no element
// but <title> stays open past its own start tag, and libxml2 reading it
// opens no element but those written here (and the html, head, body and p
// it implies), so a parser's work stays linear. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// Whether an element's start and end begin lines of a page's text.
bool isTextBlockTag(std::string_view name);

std::string flatHtmlMarkup(std::string_view html);

}  // namespace platform::ui
