// Style text made safe for litehtml, within what a page's styles may cost.
//
// litehtml's parser costs time and memory that grow with the square of a
// selector's length, and takes each `}` that closes no block for a rule of
// its own: a rule whose selector list holds a selector longer than any a
// real sheet writes, or that stray `}` precede, is left out (in @media
// blocks too), as browsers leave the latter out. The parser also recurses
// once per nested block, copying the rest of the sheet each time: a block
// nested past kWebMaximumStyleNesting is left out whatever it is.
//
// Past that, what a page's styles cost is counted by what the layout does
// with them: each selector is matched against every element, and one that
// matches is recorded for the element; each rule (an at-rule's block too) is
// parsed and kept. A page's rules and selectors are counted in the page's
// order, and once either budget is spent the rest of its style text is
// left out unread.
//
// Not thread-safe: one budget serves one page's styles on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ui {

inline constexpr std::size_t kWebMaximumSelectorBytes = 256;
// Blocks inside blocks: a style rule inside @supports inside @media is
// three deep.
inline constexpr int kWebMaximumStyleNesting = 4;
// Far above what real pages use (a large framework's sheet has a few
// thousand rules), and few enough that matching every selector against a
// part's elements stays within seconds and tens of megabytes.
inline constexpr std::size_t kWebMaximumStyleRules = 4096;
// Each selector of a rule's list counts, and so does each selector inside
// a pseudo-class's brackets (`a:not(b, :not(c))` counts four): litehtml
// matches each of them.
inline constexpr std::size_t kWebMaximumStyleSelectors = 8192;

class WebStyleBudget {
 public:
  // What `css` keeps within what is left of the budget (spending it):
  // rules and blocks past the limits above are left out, and everything
  // from the first rule past the budget on.
  std::string admit(std::string_view css);

  std::size_t rulesAdmitted() const { return rules_; }
  std::size_t selectorsAdmitted() const { return selectors_; }
  // The deepest nesting of blocks admitted.
  int deepestNesting() const { return deepest_; }
  bool isSpent() const { return spent_; }

 private:
  std::size_t rules_ = 0;
  std::size_t selectors_ = 0;
  int deepest_ = 0;
  bool spent_ = false;
};

}  // namespace platform::ui
