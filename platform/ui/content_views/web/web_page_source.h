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
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

// A rough count of how deeply the page's elements nest, in one pass over
// the tags: a start tag of an element that can hold others opens one (even
// written `<div/>`), an end tag closes the innermost element of its name
// that is open (with any opened inside it) and is ignored when none is.
// Counting stops a little past `limit`.
int estimatedNestingDepth(std::string_view html, int limit);

// The page re-written from its parsed tree (comments left out), or nothing
// when its elements nest deeper than `maximumNesting` or its tree would
// take more memory than the page warrants (many times its size).
std::optional<std::string> wellFormedPageSource(const std::string& html, int maximumNesting);

}  // namespace platform::ui
