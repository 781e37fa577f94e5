// Style text made safe for litehtml, within what a page's styles may cost.
//
// The budget reads a sheet exactly as litehtml 0.6 reads it, and hands on
// only what it counted. litehtml's reading is not a browser's: it removes
// every `/* ... */` first, inside strings too (and an unclosed one at the
// sheet's second byte never ends its loop); a rule runs from where the last
// one ended to the first `{`, its declarations to the first `}`, whatever is
// quoted or escaped; a `}` in front of the next `{` makes the text up to
// that `{` a selector list whose declarations are the rest of the sheet,
// once for each such `}`; an at-rule runs to its first `;` or `{`, a block
// to the bracket that balances it; only `@media` and `@import` are read.
// Selectors split at every comma outside double quotes, and each holds its
// own copy of the rule's declarations, parsed again for each element it
// matches.
//
// So the sheet handed on is rebuilt from what that reading found, each
// piece in a form that reads the same way again: comments gone; a rule
// that a stray `}` precedes left out, as a browser leaves it out; a rule
// holding a nested block kept with the declarations in front of that
// block, and read to the brace that balances its own, as a browser reads
// it; at-rules other than `@media` and `@import` left out (litehtml ignores
// them). Nothing the budget did not count reaches litehtml.
//
// What is counted is what the layout does with a sheet: each selector is
// matched against every element, and one with many descendant or sibling
// combinators tries every combination of ancestors or siblings; each
// selector copies its rule's declarations; every distinct property name is
// kept for each element a rule matches. Rules past the per-rule limits are
// left out; once a page's totals are spent the rest of its style text is
// left out unread.
//
// Not thread-safe: one budget serves one page's styles on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform::ui {

inline constexpr std::size_t kWebMaximumSelectorBytes = 256;
// Blocks inside blocks: a style rule inside @media inside @media is three
// deep.
inline constexpr int kWebMaximumStyleNesting = 4;
// Far above what real pages use (a large framework's sheet has a few
// thousand rules), and few enough that matching every selector against a
// part's elements stays within seconds and tens of megabytes.
inline constexpr std::size_t kWebMaximumStyleRules = 4096;
// Each selector of a rule's list counts (every comma splits, as it may for
// litehtml), and so does each pseudo-class's brackets (`a:not(b, :not(c))`
// counts four) and each query of an @media list past its first.
inline constexpr std::size_t kWebMaximumStyleSelectors = 8192;
// litehtml matches `a b c` by trying every ancestor for each compound, so a
// selector's cost grows as the page's depth to the power of its descendant
// combinators (`~` likewise over siblings): one with more is left out. Real
// sheets stay within these (`#nav .menu ul li a` has four).
inline constexpr int kWebMaximumSelectorCombinators = 4;
inline constexpr int kWebMaximumSelectorSiblingCombinators = 2;
// Declarations: those of one rule, of the page, and the distinct property
// names each matched element may end up holding.
inline constexpr std::size_t kWebMaximumRuleDeclarations = 512;
inline constexpr std::size_t kWebMaximumStyleDeclarations = 32768;
inline constexpr std::size_t kWebMaximumStylePropertyNames = 1024;
// Declaration text copied into the page's selectors (a rule's declarations
// times its selectors): a sheet's worth of ordinary rules copies well under
// a megabyte.
inline constexpr std::size_t kWebMaximumStyleCopiedBytes = 8 * 1024 * 1024;

class WebStyleBudget {
 public:
  // What litehtml is to parse of `css`, within what is left of the budget
  // (spending it).
  std::string admit(std::string_view css);

  std::size_t rulesAdmitted() const { return rules_; }
  std::size_t selectorsAdmitted() const { return selectors_; }
  std::size_t declarationsAdmitted() const { return declarations_; }
  // The deepest nesting of blocks admitted.
  int deepestNesting() const { return deepest_; }
  bool isSpent() const { return spent_; }

 private:
  // Each appends what it admits to `out`; false once the budget is spent.
  bool admitSheet(std::string_view sheet, int depth, std::string& out);
  bool admitAtRule(std::string_view rule, int depth, std::string& out);
  bool admitRule(std::string_view selectors, std::string_view declarations, int depth, std::string& out);

  std::size_t rules_ = 0;
  std::size_t selectors_ = 0;
  std::size_t declarations_ = 0;
  std::size_t copiedBytes_ = 0;
  std::unordered_set<std::string> propertyNames_;
  int deepest_ = 0;
  bool spent_ = false;
};

}  // namespace platform::ui
