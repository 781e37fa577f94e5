// The readable parts of an HTML page: its title and its text without tags,
// scripts, styles or comments, entities decoded and white space collapsed
// (block elements start new lines). Tolerant of any input: malformed markup
// yields whatever text can be recovered. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

struct HtmlText {
  std::string title;
  std::string text;
  // How many elements the parser held open at most: its work for each tag
  // grows with it, and it stays a handful whatever the page.
  int deepestOpenElements = 0;
};

HtmlText extractHtmlText(std::string_view html);

}  // namespace platform::ui
