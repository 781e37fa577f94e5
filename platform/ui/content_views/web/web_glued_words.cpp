#include "platform/ui/content_views/web/web_glued_words.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/content_views/web/web_element_leaves.h"
#include "platform/ui/content_views/web/web_line_breaks.h"

namespace platform::ui {

namespace {

// The box whose lines hold `element`: its nearest ancestor that is not
// inline.
litehtml::element* lineHolderOf(const litehtml::element::ptr& element) {
  for (auto parent = element->parent(); parent; parent = parent->parent()) {
    const litehtml::style_display display = parent->get_display();
    if (display != litehtml::display_inline && display != litehtml::display_inline_text) return parent.get();
  }
  return nullptr;
}

// The width of the edges (margin, border, padding) of the inline elements
// that end between word `from` and word `to` (right edges) and begin there
// (left edges): a word glued after a padded element stands outside its
// padding, as litehtml laid it out, not inside.
int edgesBetween(const litehtml::element::ptr& from, const litehtml::element::ptr& to) {
  auto inlineAncestors = [](const litehtml::element::ptr& leaf) {
    std::vector<litehtml::element*> chain;
    for (auto parent = leaf->parent(); parent && parent->get_display() == litehtml::display_inline;
         parent = parent->parent()) {
      chain.push_back(parent.get());
    }
    return chain;
  };
  const auto closed = inlineAncestors(from);
  const auto opened = inlineAncestors(to);
  auto holds = [](const std::vector<litehtml::element*>& chain, const litehtml::element* element) {
    return std::find(chain.begin(), chain.end(), element) != chain.end();
  };
  int width = 0;
  for (litehtml::element* element : closed) {
    if (!holds(opened, element)) width += element->content_margins_right();
  }
  for (litehtml::element* element : opened) {
    if (!holds(closed, element)) width += element->content_margins_left();
  }
  return width;
}

}  // namespace

void placeGluedWords(const litehtml::element::ptr& root, litehtml::document_container& container) {
  bool inChain = false;
  litehtml::position carrier;  // absolute, as laid out
  const litehtml::element* chainHolder = nullptr;
  int chainEnd = 0;
  int shift = 0;
  // The word placed last in the chain, and the edges of inline elements
  // put between its words (which litehtml laid out after the whole chain).
  litehtml::element::ptr chainLast;
  int chainEdges = 0;
  litehtml::position line;  // absolute: where the words that set `shift` end
  forEachShownLeaf(root, [&](const litehtml::element::ptr& element, const std::string& text) {
    const WebWord word = readWebWord(text);
    litehtml::position& position = element->get_position();
    litehtml::position at = element->get_placement();
    // Not in a line: a <wbr>, an empty element, white space collapsed into
    // the space before it (left at the line's start, where it would end
    // the words moved along).
    if (at.width == 0 && at.height == 0 && (text.empty() || element->is_white_space())) return;
    if (word.rides && inChain && lineHolderOf(element) == chainHolder) {
      const int width = container.text_width(word.drawn.c_str(), element->get_font());
      const int edges = edgesBetween(chainLast, element);
      chainEnd += edges;
      chainEdges += edges;
      chainLast = element;
      position.x += chainEnd - at.x;
      if (at.y >= carrier.bottom()) position.y += carrier.bottom() - at.height - at.y;
      position.width = width;
      chainEnd += width;
      return;
    }
    if (inChain) {
      shift += chainEnd - chainEdges - carrier.right();
      line = carrier;
      inChain = false;
    }
    if (shift != 0) {
      if (at.y < line.bottom() && at.bottom() > line.y && at.x >= line.x) {
        position.x += shift;
        at.x += shift;
      } else {
        shift = 0;
      }
    }
    if (word.rides) {
      // Cut off from the word it rides on by a box of its own (an inline
      // element styled as a block): it stays in its line, and what follows
      // it there moves along by its width.
      const int width = container.text_width(word.drawn.c_str(), element->get_font());
      position.width = width;
      shift += width;
      line = at;
      return;
    }
    if (word.carried.empty()) return;
    const int width = container.text_width(word.drawn.c_str(), element->get_font());
    position.width = width;
    inChain = true;
    carrier = at;
    chainHolder = lineHolderOf(element);
    chainEnd = at.x + width;
    chainLast = element;
    chainEdges = 0;
  });
}

}  // namespace platform::ui
