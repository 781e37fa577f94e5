// A walk over the leaves of a litehtml tree that are shown: words, spaces,
// pictures, empty elements.
//
// Any thread, one tree at a time.
#pragma once

#include <litehtml/litehtml.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform::ui {

// Calls `visit` with each leaf of the tree that is shown (a word, a space,
// a picture, an empty element) and its text, in the order they are read;
// without recursion, as the tree may be deep.
template <typename Visit>
void forEachShownLeaf(const litehtml::element::ptr& root, Visit&& visit) {
  std::vector<litehtml::element::ptr> stack = {root};
  std::string text;
  while (!stack.empty()) {
    auto element = stack.back();
    stack.pop_back();
    if (element->get_display() == litehtml::display_none) continue;
    if (const std::size_t count = element->get_children_count(); count > 0) {
      for (std::size_t i = count; i > 0; --i) stack.push_back(element->get_child(static_cast<int>(i - 1)));
      continue;
    }
    text.clear();
    element->get_text(text);
    visit(element, text);
  }
}

}  // namespace platform::ui
