// The source litehtml is given for a page: the page's tree as gumbo reads
// it, written out again as markup without parse errors. litehtml parses
// with gumbo's default options, which keep every parse error with a copy of
// the elements open at the time, so a page full of errors at depth costs
// memory as depth times errors; a re-written page has next to none.
// Pages nested too deeply are refused (the layout engine recurses once per
// level), first by a rough count of the tags (gumbo itself slows down with
// depth), then on gumbo's tree.
//
// Pure functions of their input; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct GumboInternalNode;

namespace platform::ui {

// The attribute the re-written page gives a <br> that follows another one
// directly (the default stylesheet gives it the height of an empty line).
inline constexpr char kBreakAfterBreak[] = "data-after-br";

// A rough count of how deeply the page's elements nest, in one pass over
// the tags: a start tag of an element that can hold others opens one (even
// written `<div/>`), an end tag closes the innermost element of its name
// that is open (with any opened inside it) and is ignored when none is.
// Counting stops a little past `limit`.
int estimatedNestingDepth(std::string_view html, int limit);

// A page parsed once: gumbo's tree, and the page re-written from it
// (comments, <style> and stylesheet <link> elements left out: the page's
// styles are read from the tree; inline elements nested inside too many
// others that only dress their content left out, their content kept). Whoever reads the page further (its plan) reads the
// same tree, its positions moved onto the re-written source: an element's
// `start_pos.offset` is where its start tag begins there and its
// `original_tag` that start tag (empty for an element left out, as for
// one the parser made up); a text's or a comment's `start_pos.offset` is
// where it is (or would be) written.
class WellFormedPage {
 public:
  // Nothing when the page's elements nest deeper than `maximumNesting` or
  // its tree would take more memory than the page warrants (many times its
  // size).
  static std::optional<WellFormedPage> parse(const std::string& html, int maximumNesting);

  WellFormedPage(WellFormedPage&&) noexcept;
  WellFormedPage& operator=(WellFormedPage&&) noexcept;
  ~WellFormedPage();

  // The <html> element.
  const GumboInternalNode* root() const;
  const std::string& source() const;
  // Whether the doctype (or its lack) puts the page in quirks mode.
  bool quirksMode() const;
  // The re-written source, taken: the tree points into it, so it is read no
  // more after.
  std::string takeSource() &&;

 private:
  struct Tree;
  explicit WellFormedPage(std::unique_ptr<Tree> tree);

  std::unique_ptr<Tree> tree_;  // on the heap: the tree points into its source
};

// The page re-written from its parsed tree, as WellFormedPage has it.
std::optional<std::string> wellFormedPageSource(const std::string& html, int maximumNesting);

}  // namespace platform::ui
