/*
 * Finds where HTML tokens end by scanning bytes: comments, bogus comments, tag names, whole tags
 * with their attributes, and the bodies of raw-text elements. Each function returns an offset just
 * past the token. When the page ends first, it returns the page's size or npos instead. htmlTagEnd
 * is a small state machine over attribute names and values, so a ">" inside a quoted value does
 * not end the tag.
 */
#include "platform/ui/content_views/html_tokens.h"

namespace platform::ui {

std::size_t htmlCommentEnd(std::string_view html, std::size_t at) {
  const std::size_t size = html.size();
  // The "<!--" at `at` is already read.
  std::size_t from = at + 4;
  if (from < size && html[from] == '>') return from + 1;
  if (from + 1 < size && html[from] == '-' && html[from + 1] == '>') return from + 2;
  // One pass: "--" followed by ">" or "!>" ends it; "---" may end one on.
  while ((from = html.find("--", from)) != std::string_view::npos) {
    // For "--->", the first "--" is followed by "-"; the ++ below retries one byte on, where "--"
    // is followed by ">".
    if (from + 2 < size && html[from + 2] == '>') return from + 3;
    if (from + 3 < size && html[from + 2] == '!' && html[from + 3] == '>') return from + 4;
    ++from;
  }
  // With no ending, the rest of the page is the comment.
  return size;
}

std::size_t htmlBogusCommentEnd(std::string_view html, std::size_t at) {
  const std::size_t close = html.find('>', at + 1);
  return close == std::string_view::npos ? html.size() : close + 1;
}

std::size_t htmlTagNameEnd(std::string_view html, std::size_t nameStart) {
  std::size_t at = nameStart;
  while (at < html.size() && !isHtmlSpace(html[at]) && html[at] != '/' && html[at] != '>') ++at;
  return at;
}

HtmlTagEnd htmlTagEnd(std::string_view html, std::size_t nameEnd) {
  enum class State { BeforeName, Name, AfterName, BeforeValue, Unquoted };
  State state = State::BeforeName;
  bool slash = false;  // a "/" just read outside a value: ">" next closes the element
  for (std::size_t at = nameEnd; at < html.size(); ++at) {
    const char c = html[at];
    // slash is cleared on every byte, spaces included, so "/ >" does not close the element but
    // "/>" does.
    const bool wasSlash = slash;
    slash = false;
    switch (state) {
      case State::BeforeName:
      case State::AfterName:
        // "<br/>" returns selfClosing true. In "<a href=x/>" the "/" is part of the unquoted
        // value, so the tag is not self-closing.
        if (c == '>') return {at + 1, wasSlash && state == State::BeforeName};
        if (isHtmlSpace(c)) continue;
        if (c == '/') {
          slash = true;
          state = State::BeforeName;
        } else if (c == '=' && state == State::AfterName) {
          state = State::BeforeValue;
        } else {
          state = State::Name;  // any other byte, "=" and quotes too, starts a name
        }
        break;
      case State::Name:
        if (c == '>') return {at + 1, false};
        if (isHtmlSpace(c)) {
          state = State::AfterName;
        } else if (c == '/') {
          slash = true;
          state = State::BeforeName;
        } else if (c == '=') {
          state = State::BeforeValue;
        }
        break;
      case State::BeforeValue:
        if (c == '>') return {at + 1, false};
        if (isHtmlSpace(c)) continue;
        if (c == '"' || c == '\'') {
          const std::size_t close = html.find(c, at + 1);
          // An unclosed quote means the tag never ends.
          if (close == std::string_view::npos) return {};
          // The loop's ++ then steps past the closing quote.
          at = close;
          state = State::BeforeName;
        } else {
          state = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (c == '>') return {at + 1, false};
        if (isHtmlSpace(c)) state = State::BeforeName;
        break;
    }
  }
  return {};
}

std::size_t htmlRawTextEnd(std::string_view html, std::size_t from, std::string_view name) {
  while ((from = html.find("</", from)) != std::string_view::npos) {
    const std::size_t nameStart = from + 2;
    const std::size_t after = nameStart + name.size();
    // The name must be followed by at least one more byte, so a "</title" at the very end of the
    // page does not count.
    if (after < html.size() && (isHtmlSpace(html[after]) || html[after] == '/' || html[after] == '>')) {
      bool same = true;
      for (std::size_t i = 0; i < name.size() && same; ++i) {
        char c = html[nameStart + i];
        // Only ASCII letters are lowered, so this match is for a lower-case `name`.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == name[i];
      }
      if (same) return from;
    }
    // The search resumes after this "</", so a later end tag can still match.
    from = nameStart;
  }
  return std::string_view::npos;
}

}  // namespace platform::ui
