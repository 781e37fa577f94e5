#include "platform/ui/content_views/web/web_absolute_in_line.h"

#include <string>
#include <vector>

namespace platform::ui {

namespace {

bool isInline(const litehtml::element& element) {
  const litehtml::style_display display = element.get_display();
  return display == litehtml::display_inline || display == litehtml::display_inline_text;
}

bool outOfFlow(const litehtml::element& element) {
  const litehtml::element_position position = element.get_element_position();
  return position == litehtml::element_position_absolute || position == litehtml::element_position_fixed ||
         element.get_float() != litehtml::float_none;
}

// Written as inline (the page's display, before being placed made it a
// block).
bool writtenInline(const litehtml::element& element) {
  const char* display = element.get_style_property("display", false, nullptr);
  return !display || std::string(display).rfind("inline", 0) == 0;
}

struct Placed {
  litehtml::element::ptr element;
  litehtml::element::ptr before;  // the last word of its line before it
  litehtml::element::ptr after;   // the first word after it, if in that line
};

// The absolutely placed elements written inline in `holder`'s own lines,
// each with the words around it.
void findIn(const litehtml::element::ptr& holder, std::vector<Placed>& found, std::vector<litehtml::element::ptr>& blocks) {
  litehtml::element::ptr last;
  std::vector<std::size_t> waiting;  // indexes into `found` waiting for the word after
  std::vector<litehtml::element::ptr> stack;
  for (std::size_t i = holder->get_children_count(); i > 0; --i) stack.push_back(holder->get_child(static_cast<int>(i - 1)));
  while (!stack.empty()) {
    const litehtml::element::ptr element = stack.back();
    stack.pop_back();
    if (element->get_display() == litehtml::display_none) continue;
    if (outOfFlow(*element)) {
      const litehtml::css_offsets offsets = element->get_css_offsets();
      if (element->get_element_position() == litehtml::element_position_absolute && last &&
          offsets.top.is_predefined() && offsets.bottom.is_predefined() && writtenInline(*element)) {
        found.push_back({element, last, nullptr});
        if (offsets.left.is_predefined() && offsets.right.is_predefined()) waiting.push_back(found.size() - 1);
      }
      blocks.push_back(element);
      continue;
    }
    const std::size_t count = element->get_children_count();
    if (!isInline(*element) || element->is_break()) {
      // A block ends the line; its own lines are looked at on their own.
      if (!isInline(*element)) blocks.push_back(element);
      if (element->get_display() == litehtml::display_inline_block || element->is_replaced()) {
        last = element;
      } else {
        last = nullptr;
        waiting.clear();
      }
      continue;
    }
    if (count > 0) {
      for (std::size_t i = count; i > 0; --i) stack.push_back(element->get_child(static_cast<int>(i - 1)));
      continue;
    }
    if (element->is_white_space()) continue;
    for (const std::size_t index : waiting) found[index].after = element;
    waiting.clear();
    last = element;
  }
}

}  // namespace

void placeAbsoluteElementsInTheirLine(const litehtml::element::ptr& root) {
  if (!root) return;
  std::vector<litehtml::element::ptr> blocks = {root};
  std::vector<Placed> found;
  while (!blocks.empty()) {
    const litehtml::element::ptr block = blocks.back();
    blocks.pop_back();
    findIn(block, found, blocks);
  }
  for (const Placed& placed : found) {
    const auto holder = placed.element->parent();
    litehtml::element::ptr lines = holder;
    while (lines && isInline(*lines)) lines = lines->parent();
    if (!lines) continue;
    litehtml::position& position = placed.element->get_position();
    const litehtml::position at = placed.element->get_placement();
    const litehtml::position before = placed.before->get_placement();
    // litehtml put it a line's height below the line's top.
    const int top = at.y - placed.element->content_margins_top() - lines->line_height();
    if (top < before.y - lines->line_height() || top > before.y) continue;
    position.y -= lines->line_height();
    if (placed.after) {
      const litehtml::position after = placed.after->get_placement();
      if (after.y < before.bottom() && after.bottom() > before.y) {
        position.x += after.x - (at.x - placed.element->content_margins_left());
      }
    }
  }
}

}  // namespace platform::ui
