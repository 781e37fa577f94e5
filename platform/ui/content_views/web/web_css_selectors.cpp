#include "platform/ui/content_views/web/web_css_selectors.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform::ui {

namespace {

// Where what starts at `at` (a comment, a string or an escape) ends; `at`
// itself when it starts none of them.
std::size_t skipToken(std::string_view css, std::size_t at) {
  const char c = css[at];
  if (c == '/' && at + 1 < css.size() && css[at + 1] == '*') {
    const std::size_t end = css.find("*/", at + 2);
    return end == std::string_view::npos ? css.size() : end + 2;
  }
  if (c == '\\') return std::min(at + 2, css.size());
  if (c == '"' || c == '\'') {
    std::size_t i = at + 1;
    while (i < css.size() && css[i] != c && css[i] != '\n') i += css[i] == '\\' ? 2 : 1;
    // A quote never closed is no string to the sheet's parser, which reads
    // the braces and commas after it: read on past it as that parser does,
    // or what follows would pass uncounted.
    if (i >= css.size() || css[i] != c) return at;
    return i + 1;
  }
  return at;
}

// What a rule's selector list costs (WebStyleBudget): one for each
// selector of the list (split at commas outside brackets) and for each
// inside a pseudo-class's brackets. Nothing when one of the list is longer
// than the limit.
std::optional<std::size_t> selectorCost(std::string_view prelude) {
  std::size_t cost = 0;
  std::size_t start = 0;
  int parentheses = 0;
  int squares = 0;
  for (std::size_t i = 0; i <= prelude.size(); ++i) {
    const char c = i < prelude.size() ? prelude[i] : ',';
    if (c == '(') {
      ++parentheses;
      ++cost;
    } else if (c == ')' && parentheses > 0) {
      --parentheses;
    } else if (c == '[') {
      ++squares;
    } else if (c == ']' && squares > 0) {
      --squares;
    }
    if (c != ',') continue;
    if (i < prelude.size() && (parentheses > 0 || squares > 0)) {
      cost += parentheses > 0;
      continue;
    }
    if (i - start > kWebMaximumSelectorBytes) return std::nullopt;
    ++cost;
    start = i + 1;
  }
  return cost;
}

// Where the block whose `{` is at `open` ends, past its `}`.
std::size_t blockEnd(std::string_view css, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < css.size();) {
    if (const std::size_t next = skipToken(css, i); next != i) {
      i = next;
      continue;
    }
    if (css[i] == '{') ++depth;
    if (css[i] == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return css.size();
}

}  // namespace

std::string WebStyleBudget::admit(std::string_view css) {
  if (spent_) return {};
  std::string out;
  std::size_t copied = 0;
  std::size_t prelude = 0;
  int depth = 0;
  // Whether each open block holds rules (the sheet itself, an at-rule's
  // block) or a rule's declarations, where a `{` starts no rule.
  std::array<bool, kWebMaximumStyleNesting + 1> holdsRules{};
  holdsRules[0] = true;
  // A `}` closing no block makes the rule it stands in front of invalid,
  // as browsers read it; litehtml would take each for a rule of its own.
  bool stray = false;
  for (std::size_t i = 0; i < css.size();) {
    if (const std::size_t next = skipToken(css, i); next != i) {
      // A comment in front of a rule (a sheet's licence) is not its selector.
      if (css[i] == '/' && css.find_first_not_of(" \t\r\n\f", prelude) >= i) prelude = next;
      i = next;
      continue;
    }
    const char c = css[i];
    if (c == '{') {
      const std::size_t first = css.find_first_not_of(" \t\r\n\f", prelude);
      const bool atRule = first < i && css[first] == '@';
      const bool rule = holdsRules[depth];
      std::optional<std::size_t> cost = 0;
      if (rule && !atRule) cost = selectorCost(css.substr(prelude, i - prelude));
      if (stray || !cost || depth >= kWebMaximumStyleNesting) {
        const std::size_t end = blockEnd(css, i);
        out.append(css.substr(copied, prelude - copied));
        copied = i = prelude = end;
        stray = false;
        continue;
      }
      if (rule && (rules_ >= kWebMaximumStyleRules || *cost > kWebMaximumStyleSelectors - selectors_)) {
        // The rest is not read: the blocks open are closed where it begins.
        spent_ = true;
        out.append(css.substr(copied, prelude - copied));
        out.append(static_cast<std::size_t>(depth), '}');
        return out;
      }
      if (rule) {
        ++rules_;
        selectors_ += *cost;
      }
      holdsRules[++depth] = rule && atRule;
      deepest_ = std::max(deepest_, depth);
      prelude = i + 1;
    } else if (c == '}') {
      if (depth == 0) {
        stray = true;
      } else {
        --depth;
        prelude = i + 1;
      }
    } else if (c == ';' && !stray) {
      prelude = i + 1;
    }
    ++i;
  }
  if (copied == 0 && !stray) return std::string(css);
  // Stray `}` after the last rule close nothing either.
  out.append(css.substr(copied, (stray ? prelude : css.size()) - copied));
  return out;
}

}  // namespace platform::ui
