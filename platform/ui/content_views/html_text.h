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
};

HtmlText extractHtmlText(std::string_view html);

}  // namespace platform::ui
