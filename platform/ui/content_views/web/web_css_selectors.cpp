#include "platform/ui/content_views/web/web_css_selectors.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace platform::ui {

namespace {

constexpr std::size_t npos = std::string_view::npos;
// What litehtml skips between rules (a form feed is not among it).
constexpr std::string_view kSheetSpace = " \n\r\t";
constexpr std::string_view kSelectorSpace = " \n\r\t\f";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kSelectorSpace);
  if (first == npos) return {};
  return text.substr(first, text.find_last_not_of(kSelectorSpace) - first + 1);
}

// The sheet as litehtml reads it once its comments are gone: each removal
// takes the first "/*" left to the first "*/" after it, so text joined by
// one removal can open the next. litehtml takes the text up to its first
// NUL. What is returned holds no "/*" at all, so litehtml's own removal
// (which never ends on some unclosed comments) has nothing to do.
std::string withoutComments(std::string_view css) {
  css = css.substr(0, css.find('\0'));
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '*' && !out.empty() && out.back() == '/') {
      out.pop_back();
      const std::size_t end = css.find("*/", i + 1);
      if (end == npos) break;
      i = end + 1;
      continue;
    }
    out.push_back(css[i]);
  }
  return out;
}

// Where the block opened at `open` is closed, counting braces only; npos
// when it never is.
std::size_t closingBracket(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return i;
  }
  return npos;
}

// Whether one selector of a list (as litehtml splits it) is one the
// layout can afford to match: short enough, and with few combinators that
// make the matcher try every ancestor or sibling. Brackets and
// parentheses are read whole, as litehtml reads them.
bool isAffordableSelector(std::string_view selector) {
  selector = trimmed(selector);
  if (selector.size() > kWebMaximumSelectorBytes) return false;
  int descendants = 0;
  int siblings = 0;
  int brackets = 0;
  bool space = false;
  char previous = 0;
  for (const char c : selector) {
    if (brackets > 0) {
      if (c == '[' || c == '(') ++brackets;
      if (c == ']' || c == ')') --brackets;
      continue;
    }
    if (kSelectorSpace.find(c) != npos) {
      space = true;
      continue;
    }
    const bool combinator = c == '>' || c == '+' || c == '~';
    if (c == '~') ++siblings;
    const bool afterCombinator = previous == '>' || previous == '+' || previous == '~';
    if (space && !combinator && !afterCombinator && previous != 0) ++descendants;
    space = false;
    previous = c;
    if (c == '[' || c == '(') ++brackets;
  }
  return siblings <= kWebMaximumSelectorSiblingCombinators &&
         descendants + siblings <= kWebMaximumSelectorCombinators;
}

// Whether every selector of a list is affordable, split where litehtml
// splits it: at commas outside double quotes (a quote never closed runs to
// the end).
bool allSelectorsAffordable(std::string_view list) {
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] == '"') quoted = !quoted;
    if (i < list.size() && (list[i] != ',' || quoted)) continue;
    if (!isAffordableSelector(list.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

// What a list costs: every comma may split it (litehtml honours only
// double quotes), and each pseudo-class's brackets hold more to match.
std::size_t selectorCost(std::string_view list) {
  return 1 + static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) +
         static_cast<std::size_t>(std::count(list.begin(), list.end(), '('));
}

}  // namespace

std::string WebStyleBudget::admit(std::string_view css) {
  if (spent_) return {};
  std::string out;
  admitSheet(withoutComments(css), 0, out);
  return out;
}

bool WebStyleBudget::admitSheet(std::string_view sheet, int depth, std::string& out) {
  // A `}` closing no block makes the rule it stands in front of invalid,
  // as browsers read it; litehtml would read that rule's selectors with the
  // rest of the sheet for declarations.
  bool stray = false;
  // The next `{`, kept across a run of stray `}`, each of which would
  // otherwise look for it again.
  std::size_t open = sheet.find('{');
  std::size_t at = sheet.find_first_not_of(kSheetSpace);
  while (at != npos) {
    while (at != npos && sheet[at] == '@') {
      const std::size_t start = at;
      at = sheet.find_first_of("{;", at);
      if (at != npos && sheet[at] == '{') at = closingBracket(sheet, at);
      const std::string_view rule = at == npos ? sheet.substr(start) : sheet.substr(start, at - start + 1);
      if (!admitAtRule(rule, depth, out)) return false;
      if (at != npos) at = sheet.find_first_not_of(kSheetSpace, at + 1);
    }
    if (at == npos) break;
    if (open < at) open = sheet.find('{', at);
    const std::size_t close = sheet.find('}', at);
    if (open == npos || close == npos) break;
    std::size_t end = close;
    if (close < open) {
      stray = true;
    } else {
      std::string_view declarations = sheet.substr(open + 1, close - open - 1);
      if (const std::size_t nested = declarations.find('{'); nested != npos) {
        // A block inside a rule (a nested rule): the rule runs to the
        // brace that balances its own, as in a browser, and keeps the
        // declarations in front of the first nested block.
        end = closingBracket(sheet, open);
        const std::size_t last = declarations.rfind(';', nested);
        declarations = last == npos ? std::string_view() : declarations.substr(0, last + 1);
      }
      if (stray) {
        stray = false;
      } else if (!admitRule(sheet.substr(at, open - at), declarations, depth, out)) {
        return false;
      }
    }
    if (end == npos) break;
    at = sheet.find_first_not_of(kSheetSpace, end + 1);
  }
  return true;
}

bool WebStyleBudget::admitAtRule(std::string_view rule, int depth, std::string& out) {
  if (startsWith(rule, "@import")) {
    // Only the plain form is handed on: braces in it would close or open
    // the block around it when litehtml reads it again.
    if (rule.back() != ';' || rule.find_first_of("{}") != npos) return true;
    if (rules_ >= kWebMaximumStyleRules) {
      spent_ = true;
      return false;
    }
    ++rules_;
    out.append(rule);
    return true;
  }
  if (!startsWith(rule, "@media")) return true;  // litehtml reads no other at-rule
  const std::size_t open = rule.find('{');
  if (open == npos || depth >= kWebMaximumStyleNesting) return true;
  // As litehtml takes the block: to its last `}`, or to the end of the
  // sheet when it was never closed.
  const std::size_t close = rule.rfind('}');
  const std::string_view query = rule.substr(6, open - 6);
  const std::string_view block = close != npos && close > open ? rule.substr(open + 1, close - open - 1)
                                                                : rule.substr(open + 1);
  // A query list is matched query by query: each past the first counts.
  const std::size_t queries = static_cast<std::size_t>(std::count(query.begin(), query.end(), ','));
  if (rules_ >= kWebMaximumStyleRules || queries > kWebMaximumStyleSelectors - selectors_) {
    spent_ = true;
    return false;
  }
  ++rules_;
  selectors_ += queries;
  deepest_ = std::max(deepest_, depth + 1);
  out.append("@media").append(query).push_back('{');
  const bool admitted = admitSheet(block, depth + 1, out);
  out.push_back('}');
  return admitted;
}

bool WebStyleBudget::admitRule(std::string_view selectors, std::string_view declarations, int depth,
                               std::string& out) {
  if (depth >= kWebMaximumStyleNesting || trimmed(selectors).empty() || !allSelectorsAffordable(selectors)) {
    return true;
  }
  // Declarations end at every `;` here: litehtml may honour quotes, and
  // then reads fewer, each named as the first of ours it spans.
  std::size_t count = 0;
  std::unordered_set<std::string_view> newNames;
  for (std::size_t start = 0; start <= declarations.size();) {
    std::size_t end = declarations.find(';', start);
    if (end == npos) end = declarations.size();
    const std::string_view declaration = declarations.substr(start, end - start);
    start = end + 1;
    if (trimmed(declaration).empty()) continue;
    if (++count > kWebMaximumRuleDeclarations) return true;
    const std::size_t colon = declaration.find(':');
    if (colon == npos) continue;
    const std::string_view name = trimmed(declaration.substr(0, colon));
    if (!newNames.contains(name) && !propertyNames_.contains(std::string(name))) {
      if (propertyNames_.size() + newNames.size() >= kWebMaximumStylePropertyNames) return true;
      newNames.insert(name);
    }
  }
  const std::size_t cost = selectorCost(selectors);
  const std::size_t copied = cost * declarations.size();
  if (rules_ >= kWebMaximumStyleRules || cost > kWebMaximumStyleSelectors - selectors_ ||
      count > kWebMaximumStyleDeclarations - declarations_ || copied > kWebMaximumStyleCopiedBytes - copiedBytes_) {
    spent_ = true;
    return false;
  }
  ++rules_;
  selectors_ += cost;
  declarations_ += count;
  copiedBytes_ += copied;
  for (const std::string_view name : newNames) propertyNames_.emplace(name);
  deepest_ = std::max(deepest_, depth + 1);
  out.append(selectors).push_back('{');
  out.append(declarations).push_back('}');
  return true;
}

}  // namespace platform::ui
